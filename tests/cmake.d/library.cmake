# What list prints as JSON, for the disks and for a library, against the
# schema in docs/, with python3-jsonschema.
find_program(LITVIS_LIBRARY_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(LITVIS_LIBRARY_PYTHON3)
  add_test(NAME LibraryList.JsonFollowsTheSchema
    COMMAND ${LITVIS_LIBRARY_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/library/check_list_schema.py
      $<TARGET_FILE:litvis> ${CMAKE_SOURCE_DIR}/docs/list.schema.json
      ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sources)
  set_tests_properties(LibraryList.JsonFollowsTheSchema PROPERTIES SKIP_RETURN_CODE 77)
endif()
