# Picture conformance run over the visual corpus in SWF_CORPUS_DIR (skipped without it).
# Fails only when the pass count drops below the baseline kept here.
find_package(Python3 COMPONENTS Interpreter)
if(TARGET swfrun AND Python3_Interpreter_FOUND)
  add_test(NAME visual_conformance
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_visual.py
                   --swfrun $<TARGET_FILE:swfrun>
                   --corpus ${SWF_CORPUS_DIR}/visual
                   --baseline ${CMAKE_CURRENT_LIST_DIR}/visual_baseline.txt
                   --jobs 2 --timeout 10)
  set_tests_properties(visual_conformance PROPERTIES LABELS conformance SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
