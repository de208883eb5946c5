# The host calls of the FS commands and of stopping sounds go through recording wrappers that
# log them in the fake log and then call the real kernel functions.
foreach(t engine_vgi_tests engine_vgi_e2e_tests)
  if(TARGET ${t})
    target_sources(${t} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/vgi_wraps.cpp)
    target_link_options(${t} PRIVATE
      "-Wl,--wrap=_Z19qv_knlSetHostOptionPKvPKcS2_"
      "-Wl,--wrap=_Z16qv_knlFsCommand2PKvPKciPKS2_"
      "-Wl,--wrap=_Z15qv_knlSoundStopPKvj")
  endif()
endforeach()
