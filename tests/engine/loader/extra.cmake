# The end-to-end loading tests play their movies with the headless runner of this build.
if(TARGET engine_loader_e2e_tests AND TARGET swfrun)
  target_compile_definitions(engine_loader_e2e_tests PRIVATE SWFRUN_PATH="$<TARGET_FILE:swfrun>")
  add_dependencies(engine_loader_e2e_tests swfrun)
endif()
