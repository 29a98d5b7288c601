# The layers hold at link time too, not only in the includes: each folder's
# objects (read with nm) need nothing defined in a folder its rule leaves
# out. The emulated machine and the text and loader leaves link against
# nothing outside themselves; the host and the front ends against the
# machine and the leaves only; matching against the analysed spectrum and
# the machine, never the writers or the commands above it.
find_program(LITVIS_PYTHON3 python3)
if(LITVIS_PYTHON3 AND CMAKE_NM)
  add_test(NAME Layers.EachFolderLinksAgainstOnlyTheLayersBelowIt
    COMMAND ${LITVIS_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/layers/check_layer_links.py
      ${CMAKE_NM} "$<TARGET_OBJECTS:litvis_core>"
      machine= text= loader= picture=machine,text,loader
      host=machine,text,loader,picture frontends=machine,text,loader,picture
      spectrum=machine match=spectrum,machine)
  set_tests_properties(Layers.EachFolderLinksAgainstOnlyTheLayersBelowIt
    PROPERTIES SKIP_RETURN_CODE 77)
endif()
