# The layers hold at link time too: the emulated machine links against
# nothing of the host, the front ends or the program (nm over its objects).
find_program(LITVIS_PYTHON3 python3)
if(LITVIS_PYTHON3 AND CMAKE_NM)
  add_test(NAME Layers.MachineLinksAgainstOnlyItself
    COMMAND ${LITVIS_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/layers/check_layer_links.py
      ${CMAKE_NM} machine --only "" $<TARGET_OBJECTS:litvis_core>)
  set_tests_properties(Layers.MachineLinksAgainstOnlyItself PROPERTIES SKIP_RETURN_CODE 77)
endif()
