# Every target of ours links this: warnings are errors everywhere.
add_library(lanchat_warnings INTERFACE)
target_compile_options(lanchat_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Wold-style-cast -Wnon-virtual-dtor
    -Woverloaded-virtual -Werror)
