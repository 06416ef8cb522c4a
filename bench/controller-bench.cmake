# The controller's responsiveness benchmark runs Qt's event loop against the simulator.
target_link_libraries(controller_bench PRIVATE m2m_controller m2m_test_fixtures)
