// A gateway or a line that drops pings is not dead for that. Only where a ping lost every
// request does the sequence try the path itself before it blames the gateway or the line: a TCP
// connection to the second hop's address on the SecondHopPort setting. Any answer from there,
// a refusal too, came back through the gateway; only a connection taken shows the line works.
#pragma once

#include <string>

namespace pelliton {

class RunContext;

enum class TcpAnswer { None, Refused, Accepted };

// The ping tool's output in capture is a whole run (its summary is there) that lost every echo
// request: the gateway's loss share is 100 %; the second hop's run has no "Reply from" at all,
// not even the time-exceeded answer it waits for.
bool EveryGatewayEchoLost(const char* capture);
bool EverySecondHopEchoLost(const char* capture);

// A connection to the second hop's address, given up at the connect limit. Nothing is sent.
TcpAnswer ConnectToSecondHop(RunContext& context);

// The probe's result line when the connection proved it: the gateway forwards, the line works.
std::string GatewayForwardsText(RunContext& context, TcpAnswer answer);
std::string SecondHopWorksText(RunContext& context);

}  // namespace pelliton
