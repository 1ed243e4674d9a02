// A shared library of the right name that is not the exchange module: it
// exports no factory.
extern "C" __attribute__((visibility("default"))) int kv_not_the_exchange_module()
{
    return 1;
}
