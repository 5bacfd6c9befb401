// The source of the target that precompiles the headers nearly every source of the core
// includes (cmake/CommonHeaders.cmake); it has nothing of its own.
