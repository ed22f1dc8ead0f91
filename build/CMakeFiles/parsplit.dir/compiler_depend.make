# Empty compiler generated dependencies file for parsplit.
# This may be replaced when dependencies are built.
