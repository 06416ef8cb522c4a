# The client benchmarks start the gateway simulator through the tests' fixture.
target_link_libraries(client_bench PRIVATE m2m_test_fixtures)
