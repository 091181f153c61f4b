/* The smallest SDK program: create an instance that logs to a file of our
 * choice, print the SDK version, free the instance and say where the log went.
 *
 * usage: hello_sdk [LOG_FILE]   (default: hello-logs/hello_sdk.log)
 */
#include <stdio.h>

#include <KorvaneSDK.h>

int main(int argc, char **argv)
{
    const char *logFile = argc > 1 ? argv[1] : "hello-logs/hello_sdk.log";

    int sdk = kvn_createSDKInstance(logFile);
    if (sdk < 0) {
        fprintf(stderr, "Could not create an SDK instance (error %d)\n", sdk);
        return 1;
    }

    printf("Korvane SDK version %s (instance %d)\n", kvn_getSDKVersion(), sdk);

    kvn_freeSDKInstance(sdk);
    printf("The SDK log is in %s\n", logFile);
    return 0;
}
