# wx_embed_text(<target> <file> <symbol>): compiles the text of <file> into <target> as
#   extern const char <symbol>[];
# so that stored descriptions stay data files in the source tree. The source is written when
# CMake configures, and an edit of <file> makes the build configure again.
function(wx_embed_text target file symbol)
  set(input ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  set(output ${CMAKE_BINARY_DIR}/embedded/${symbol}.cpp)
  file(READ ${input} content)
  string(FIND "${content}" ")__wx\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${input} contains the raw-string delimiter")
  endif()
  file(CONFIGURE OUTPUT ${output} CONTENT
"// Generated from ${file}; edit that file instead.
extern const char ${symbol}[];
const char ${symbol}[] = R\"__wx(@content@)__wx\";
" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
  target_sources(${target} PRIVATE ${output})
endfunction()
