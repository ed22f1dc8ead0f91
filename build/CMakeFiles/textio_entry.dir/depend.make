# Empty dependencies file for textio_entry.
# This may be replaced when dependencies are built.
