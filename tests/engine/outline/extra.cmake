# The end-to-end tests play their movies with the headless runner of this build.
if(TARGET engine_outline_e2e_tests AND TARGET swfrun)
  target_compile_definitions(engine_outline_e2e_tests PRIVATE SWFRUN_PATH="$<TARGET_FILE:swfrun>")
  add_dependencies(engine_outline_e2e_tests swfrun)
endif()
