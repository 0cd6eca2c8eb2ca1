# WX_SANITIZE: "" (none), "address" (ASan + UBSan) or "thread" (TSan).
set(WX_SANITIZE "" CACHE STRING "Sanitizer build: address or thread")
if(WX_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(WX_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
