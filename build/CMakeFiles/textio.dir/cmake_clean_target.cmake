file(REMOVE_RECURSE
  "libtextio.a"
)
