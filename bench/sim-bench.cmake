# The poll+confirm loop that measures the gateway simulator against a static web server.
add_executable(sim_poll_loop ${CMAKE_CURRENT_LIST_DIR}/sim_poll_loop.cpp)
target_link_libraries(sim_poll_loop PRIVATE CURL::libcurl)
