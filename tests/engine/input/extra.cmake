# The end-to-end input tests play their movies with the headless runner of this build.
if(TARGET engine_input_e2e_tests AND TARGET swfrun)
  target_compile_definitions(engine_input_e2e_tests PRIVATE SWFRUN_PATH="$<TARGET_FILE:swfrun>")
  add_dependencies(engine_input_e2e_tests swfrun)
endif()
# The text-field frame's calls of the field drawer are recorded (text_frame_wraps.cpp).
if(TARGET engine_input_tests)
  target_sources(engine_input_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/text_frame_wraps.cpp)
  target_link_options(engine_input_tests PRIVATE
    "-Wl,--wrap=_Z16qv_fontDrawFieldP10ActorsPoolPK18EditTextDefinitionP5ActorPvP13EditSelectioniP14TextDrawRecord")
endif()
