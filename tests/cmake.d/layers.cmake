# The layers as the linker sees them: a folder's objects need symbols only
# from the folders beneath it (tests/layers/check_link_layers.py, with nm).
find_program(LITVIS_PYTHON3 python3)
if(LITVIS_PYTHON3)
  add_test(NAME Layers.MatchNeedsOnlyTheSpectrumAndTheMachine
    COMMAND ${LITVIS_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/layers/check_link_layers.py
      match=spectrum,machine spectrum=machine -- $<TARGET_OBJECTS:litvis_core>)
  set_tests_properties(Layers.MatchNeedsOnlyTheSpectrumAndTheMachine
    PROPERTIES SKIP_RETURN_CODE 77)
endif()
