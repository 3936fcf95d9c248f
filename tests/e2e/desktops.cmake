# The status window under each desktop's window manager or compositor: one
# entry per manager, e2e_desktops.MANAGER, so that a failure names it.
if(TARGET plim)
  foreach(wm openbox xfwm4 marco mutter kwin_x11 fluxbox icewm i3 mutter-wayland kwin_wayland sway)
    add_test(NAME e2e_desktops.${wm}
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/test_desktops.py $<TARGET_FILE:plim>)
    set_tests_properties(e2e_desktops.${wm} PROPERTIES TIMEOUT 240 LABELS e2e ENVIRONMENT "PLIM_WM=${wm}")
  endforeach()
endif()
