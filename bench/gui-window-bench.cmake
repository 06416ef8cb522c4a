# The main window's benchmark drives the desktop widgets against the simulator and writes its logs
# to the tests' temporary folders.
target_link_libraries(gui_window_bench PRIVATE m2m_gui m2m_test_fixtures)
