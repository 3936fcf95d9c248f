# End-to-end tests: the built plim in a private X server, system bus and sound
# sink, driven from outside. They need the tools of `scripts/deps.sh test`.
#
# Each test class of each test_*.py is a ctest entry of its own,
# e2e_FILE.CLASS (e2e_wm.CaptionBar), so that a failure names it and
# `ctest -R e2e_wm.CaptionBar` runs it alone (`-R e2e_wm` runs the file).
if(TARGET plim)
  set(PLIM_E2E_PYTHON /usr/bin/python3)
  file(GLOB E2E_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.py)
  # The desktops' file runs once per window manager (desktops.cmake).
  list(FILTER E2E_FILES EXCLUDE REGEX "/test_desktops\\.py$")
  foreach(file ${E2E_FILES})
    # A class added to a file registers at the next build.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    get_filename_component(stem ${file} NAME_WE)
    string(REGEX REPLACE "^test_" "" part ${stem})
    file(STRINGS ${file} classes REGEX "^class [A-Za-z0-9_]+\\((harness\\.PlimTest|unittest\\.TestCase)\\):")
    foreach(line ${classes})
      string(REGEX REPLACE "^class ([A-Za-z0-9_]+)\\(.*" "\\1" class "${line}")
      set(name e2e_${part}.${class})
      add_test(NAME ${name} COMMAND ${PLIM_E2E_PYTHON} ${file} $<TARGET_FILE:plim> ${class})
      set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS e2e)
      if(part STREQUAL "install")
        # The install and the package come from this build folder.
        set_tests_properties(${name} PROPERTIES TIMEOUT 180
          ENVIRONMENT "PLIM_BUILD_DIR=${CMAKE_BINARY_DIR};PLIM_VERSION=${PROJECT_VERSION}")
      endif()
    endforeach()
  endforeach()
  # The program's bus client against dbus-broker as well as dbus-daemon: the
  # real UPower daemon, the tooltip's detail, Suspend. Skipped where the world
  # can't have dbus-broker (not installed, or not root).
  foreach(entry upowerd.RealDaemon detail.Tooltip commands.Suspend)
    string(REGEX REPLACE "\\..*" "" part ${entry})
    string(REGEX REPLACE ".*\\." "" class ${entry})
    set(name e2e_broker_${entry})
    add_test(NAME ${name} COMMAND ${PLIM_E2E_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/test_${part}.py
             $<TARGET_FILE:plim> ${class})
    set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS e2e ENVIRONMENT PLIM_WORLD_BROKER=1
      SKIP_REGULAR_EXPRESSION "OK \\(skipped=[0-9]+\\)")
  endforeach()
  # It waits the quiet minute after which plim gives its fonts back.
  if(TEST e2e_loading.AfterUse)
    set_tests_properties(e2e_loading.AfterUse PROPERTIES TIMEOUT 200)
  endif()
  # It keeps the history window open past that minute, then waits for it.
  if(TEST e2e_loading.HistoryText)
    set_tests_properties(e2e_loading.HistoryText PROPERTIES TIMEOUT 260)
  endif()
endif()
