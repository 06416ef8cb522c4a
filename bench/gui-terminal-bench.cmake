# The terminal view benchmark drives the desktop widgets and writes its logs to the tests'
# temporary folders.
target_link_libraries(gui_terminal_bench PRIVATE m2m_gui m2m_test_fixtures)
