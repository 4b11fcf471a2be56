# The desktop files around the programs (packaging/).

# A placeholder address that lintian accepts; it names no person.
set(LANCHAT_MAINTAINER "lanchat developers <lanchat@example.org>")
add_subdirectory(packaging)
