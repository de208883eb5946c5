# The XML end-to-end tests play their movies with the headless runner of this build, through
# the script tests' shared driver.
if(TARGET engine_xml_e2e_tests AND TARGET swfrun)
  target_include_directories(engine_xml_e2e_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../script)
  target_compile_definitions(engine_xml_e2e_tests PRIVATE SWFRUN_PATH="$<TARGET_FILE:swfrun>")
  add_dependencies(engine_xml_e2e_tests swfrun)
endif()
