# Renderer benchmark: time per frame of the hand-made scenes at 320 x 240. Run by hand
# (build/normal/tests/engine/engine_renderer_bench); not part of any CTest run.
find_package(benchmark QUIET)
if(benchmark_FOUND AND TARGET testhost)
  # Not built by default: `cmake --build build/normal --target engine_renderer_bench`.
  add_executable(engine_renderer_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/vis_render_bench.cpp)
  target_include_directories(engine_renderer_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(engine_renderer_bench PRIVATE engine testsupport testhost benchmark::benchmark)
endif()
