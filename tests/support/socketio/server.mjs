// The live channel's server for the integration tests: socket.io on loopback
// at the agent's path, WebSocket transport only. It prints what it sees as
// JSON lines on standard output and takes commands as JSON lines on standard
// input; it ends when its standard input closes.
//
//   node server.mjs <port, 0 for any> <ping interval ms> <ping time-out ms>
//                   [<certificate PEM file> <key PEM file>]   (TLS when given)
//
// Output:   {"listening": port}   {"connect": auth, "id": id}
//           {"refused": auth}     {"event": name, "args": [...], "id": id}
//           {"disconnect": reason, "id": id}   {"done": command}
// Commands: {"emit": name, "args": [...]}   to every connected socket
//           {"refuse": message or null}      middleware refuses connects
//           {"mute": true}                   current connections stop pinging
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { createServer as createTlsServer } from "node:https";
import { createInterface } from "node:readline";
import { Server } from "socket.io";

const [port = "0", pingInterval = "25000", pingTimeout = "20000", certificate, key] = process.argv.slice(2);
const print = (record) => process.stdout.write(JSON.stringify(record) + "\n");

const http = certificate
  ? createTlsServer({ cert: readFileSync(certificate), key: readFileSync(key) })
  : createServer();
const io = new Server(http, {
  path: "/halv-socket/socket.io",
  transports: ["websocket"],
  serveClient: false,
  pingInterval: Number(pingInterval),
  pingTimeout: Number(pingTimeout),
});

let refusal = null;
io.use((socket, next) => {
  if (refusal === null) return next();
  print({ refused: socket.handshake.auth });
  next(new Error(refusal));
});

io.on("connection", (socket) => {
  print({ connect: socket.handshake.auth, id: socket.id });
  socket.onAny((event, ...args) => print({ event, args, id: socket.id }));
  socket.on("disconnect", (reason) => print({ disconnect: reason, id: socket.id }));
});

// Stops the engine's heartbeat on one connection without closing it, so the
// client alone has to notice the silence.
function mute(conn) {
  conn.resetPingTimeout = () => {};
  conn.schedulePing = () => {};
  clearTimeout(conn.pingTimeoutTimer);
  clearTimeout(conn.pingIntervalTimer);
}

const input = createInterface({ input: process.stdin });
input.on("line", (line) => {
  const command = JSON.parse(line);
  if (command.emit) io.emit(command.emit, ...(command.args ?? []));
  if ("refuse" in command) refusal = command.refuse;
  if (command.mute) for (const socket of io.of("/").sockets.values()) mute(socket.conn);
  print({ done: command });
});
input.on("close", () => process.exit(0));

http.listen(Number(port), "127.0.0.1", () => print({ listening: http.address().port }));
