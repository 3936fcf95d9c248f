# End-to-end tests: the built plim in a private X server, system bus and sound
# sink, driven from outside. They need the tools of `scripts/deps.sh test`.
if(TARGET plim)
  set(PLIM_E2E_PYTHON /usr/bin/python3)
  foreach(part window chime menu commands wm detail notice scale loading upowerd)
    add_test(NAME e2e_${part}
             COMMAND ${PLIM_E2E_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/test_${part}.py $<TARGET_FILE:plim>)
    set_tests_properties(e2e_${part} PROPERTIES TIMEOUT 120 LABELS e2e)
  endforeach()
  # It waits the quiet minute after which plim gives its fonts back.
  set_tests_properties(e2e_loading PROPERTIES TIMEOUT 240)
  # The install and the package come from this build folder.
  add_test(NAME e2e_install
           COMMAND ${PLIM_E2E_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/test_install.py $<TARGET_FILE:plim>)
  set_tests_properties(e2e_install PROPERTIES TIMEOUT 180 LABELS e2e
                       ENVIRONMENT "PLIM_BUILD_DIR=${CMAKE_BINARY_DIR};PLIM_VERSION=${PROJECT_VERSION}")
endif()
