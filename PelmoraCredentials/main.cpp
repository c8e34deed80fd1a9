// Until the keyring exchange exists the helper answers every request as unavailable, so that a caller
// never mistakes silence for success.
#include <cstdio>

int main()
{
    std::fputs("{\"status\":\"unavailable\",\"data\":null}\n", stdout);
    return 1;
}
