# LANCHAT_SANITIZE=address,undefined or thread instruments every target of the tree.
if(LANCHAT_SANITIZE)
    set(_flags -fsanitize=${LANCHAT_SANITIZE} -fno-omit-frame-pointer -g)
    if(LANCHAT_SANITIZE MATCHES "undefined")
        list(APPEND _flags -fno-sanitize-recover=undefined)
        # For the few tests that take away what the sanitizer's own checks need.
        add_compile_definitions(LANCHAT_UBSAN=1)
    endif()
    add_compile_options(${_flags})
    add_link_options(-fsanitize=${LANCHAT_SANITIZE})
endif()
