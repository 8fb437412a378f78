# The shipped executable is one self-contained file: everything but glibc is linked
# statically (filled in with the serving work).
