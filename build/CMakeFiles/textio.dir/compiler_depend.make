# Empty compiler generated dependencies file for textio.
# This may be replaced when dependencies are built.
