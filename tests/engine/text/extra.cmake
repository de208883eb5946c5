# Tests over the text fixture (text_fixture.h; the HTML reader's tests use it too) lay text out
# with exact made-up metrics: the host's select, release and measure calls are wrapped
# (text_wraps.cpp) instead of reaching the test host's real font.
foreach(t engine_text_tests engine_text_e2e_tests engine_html_tests)
  if(TARGET ${t})
    target_sources(${t} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/text_wraps.cpp)
    target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    foreach(sym _Z15qvwa_fontSelectPvPKcsjjjj _Z16qvwa_fontReleasePvi _Z20qvwa_fontMeasureTextPvPKcPKtiisPtS4_S4_)
      target_link_options(${t} PRIVATE "-Wl,--wrap=${sym}")
    endforeach()
  endif()
endforeach()
