// For test binaries that ask for more memory than there is: under
// AddressSanitizer an allocation that cannot be had returns null, as it does
// without it, rather than ending the process.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
