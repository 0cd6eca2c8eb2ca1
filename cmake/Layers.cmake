# wx_layer(<name> [<layer it builds on>...]): one layer of the module as a static library.
#
# A layer links only the layers below it (docs/architecture.md), so code that calls into a
# layer above its own fails to link, and the test layer_direction fails on an include against
# the direction. Every layer is recorded in the global property WX_LAYERS.
function(wx_layer name)
  add_library(${name} STATIC)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARGN})
  wx_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY WX_LAYERS ${name})
endfunction()
