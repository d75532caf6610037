#pragma once
// What the progress dialog needs of a REST call; the REST client implements it.

#include "platform/Exceptions.h"

class TRestConnection {
public:
    virtual ~TRestConnection() = default;
    // One blocking call; runs on the progress dialog's worker thread.
    virtual void DoRequest() = 0;
};

// An error answer of the REST service; its message is meant for the user.
ZORVAN_EXCEPTION_CLASS(EVerantaApi, Exception)
