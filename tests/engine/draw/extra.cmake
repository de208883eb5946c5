# The end-to-end drawing tests play their movies with the headless runner of this build.
if(TARGET engine_draw_e2e_tests AND TARGET swfrun)
  target_compile_definitions(engine_draw_e2e_tests PRIVATE SWFRUN_PATH="$<TARGET_FILE:swfrun>")
  add_dependencies(engine_draw_e2e_tests swfrun)
endif()
# The edit-text tests watch the text services through link-time wraps (edit_text_pass_test.cpp):
# the device-field preparation, the text synchronisation and the text-field frame.
if(TARGET engine_draw_tests)
  foreach(sym _Z38qva_actorsPoolDrawingPrepareDeviceTextP10ActorsPoolP5ActorPh
              _Z33qva_actorsPoolDrawingSyncEditTextP10ActorsPoolP5ActorPhi
              _Z22vis_drawTextFieldFrameP9VisCanvasPK6Rect16PK18EditTextDefinitionPvP13EditSelectionP5Actor)
    target_link_options(engine_draw_tests PRIVATE "-Wl,--wrap=${sym}")
  endforeach()
endif()
