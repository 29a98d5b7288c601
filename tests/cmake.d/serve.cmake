# litvis serve from outside: raw loopback sockets (python3) for the API's
# bytes, hostile requests and the limits; a real browser (chromium through
# puppeteer-core, installed by scripts/setup.sh) for the pages. Each case
# starts its own server on a free loopback port.
find_program(LITVIS_PYTHON3 python3)
if(LITVIS_PYTHON3)
  set(LITVIS_SERVE_CASES bytes hostile slow exposed log descriptors hangup index)
  # A screen session runs under an address-space limit, and a sanitizer's
  # run-time reserves far more address space than that before main, so
  # under either sanitizer a session ends as it starts: the cases that need
  # sessions to run, or to stay long enough to be counted (a third refused
  # while two are open), are tested in the normal build.
  if(NOT LITVIS_SANITIZE AND NOT LITVIS_THREAD_SANITIZE)
    list(APPEND LITVIS_SERVE_CASES sessions stop crowd handshake)
  endif()
  foreach(case ${LITVIS_SERVE_CASES})
    add_test(NAME Serve.FromOutside.${case}
      COMMAND ${LITVIS_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/serve/check_serve.py
        $<TARGET_FILE:litvis> ${case})
    set_tests_properties(Serve.FromOutside.${case} PROPERTIES TIMEOUT 120)
  endforeach()
else()
  litvis_missing_tool_test(Serve.FromOutside "there is no python3")
endif()
find_program(LITVIS_NODE node)
if(LITVIS_NODE)
  set(LITVIS_BROWSER_CASES firstViewSaysWhatToDo catalogueSearchOpenOverlayReadout
    matchShowsVerdictMineralsFeaturesMixture matchAtSensorSaysItsBands matchSendsALibraryWithItsHeader
    libraryOfThousands)
  # The screen page needs a session: it is tested in the normal build.
  if(NOT LITVIS_SANITIZE AND NOT LITVIS_THREAD_SANITIZE)
    list(APPEND LITVIS_BROWSER_CASES screenMatchesScreenshot)
  endif()
  foreach(case ${LITVIS_BROWSER_CASES})
    add_test(NAME Serve.InBrowser.${case}
      COMMAND ${LITVIS_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/browser/serve_browser_test.mjs
        $<TARGET_FILE:litvis> ${case})
    set_tests_properties(Serve.InBrowser.${case} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
  endforeach()
else()
  litvis_missing_tool_test(Serve.InBrowser "there is no node (apt-get install nodejs npm)")
endif()
