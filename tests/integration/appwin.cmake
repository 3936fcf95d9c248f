# The tool-window form, the application's dialogs and the About box under a
# private X server with openbox, driven from outside with xdotool.
add_executable(appwin_probe ${CMAKE_CURRENT_LIST_DIR}/appwin_probe.cpp)
target_link_libraries(appwin_probe PRIVATE plim_app)
add_test(NAME appwin_x11
         COMMAND sh ${CMAKE_SOURCE_DIR}/tests/tools/with-xvfb.sh --wm
                 /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/appwin_test.py
                 $<TARGET_FILE:appwin_probe> ${CMAKE_CURRENT_BINARY_DIR}/appwin-shots)
set_tests_properties(appwin_x11 PROPERTIES TIMEOUT 120 LABELS integration)
