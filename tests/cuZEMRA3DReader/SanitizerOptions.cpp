// Tests ask for impossible allocations on purpose; under AddressSanitizer they must fail the way
// the C allocator fails (a null result) instead of aborting the test program.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
