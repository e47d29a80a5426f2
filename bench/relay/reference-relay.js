// Reference relay on Node's ws package, speaking the same protocol, for load comparisons only.
// Usage: node reference-relay.js PORT CERT KEY  (prints "listening on 127.0.0.1:PORT")
'use strict';
const fs = require('fs');
const https = require('https');
const { WebSocketServer } = require('ws');

const [port, cert, key] = process.argv.slice(2);
const server = https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) });
const wss = new WebSocketServer({ server, path: '/v1/ws', maxPayload: 4096 });
const groups = new Map(); // group -> Map(device -> socket)
const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

function presence(members) {
  const text = JSON.stringify({ type: 'presence', peers: Math.min(members.size - 1, 31) });
  for (const ws of members.values()) ws.send(text);
}

wss.on('connection', (ws) => {
  let group = null, device = null;
  ws.on('message', (data, isBinary) => {
    if (isBinary) return ws.close(1003);
    let m;
    try { m = JSON.parse(data); } catch { return; }
    if (!group) {
      if (m.type !== 'join' || m.v !== 1 || !uuid.test(m.group) || !uuid.test(m.device)) return ws.close(1008);
      group = m.group; device = m.device;
      let members = groups.get(group);
      if (!members) groups.set(group, members = new Map());
      const old = members.get(device);
      members.set(device, ws);
      ws.send(JSON.stringify({ type: 'joined', v: 1, at: Date.now(), peers: Math.min(members.size - 1, 31) }));
      if (old) old.close(1008); else for (const [d, other] of members) if (d !== device) other.send(JSON.stringify({ type: 'presence', peers: members.size - 1 }));
      return;
    }
    if (m.type !== 'beat' || !uuid.test(m.id) || !['ruby', 'rose', 'gold'].includes(m.theme) ||
        !Number.isInteger(m.seed) || m.seed < 0 || m.seed > 2147483647) return;
    const text = JSON.stringify({ type: 'beat', id: m.id, theme: m.theme, seed: m.seed, at: Date.now() });
    for (const other of groups.get(group).values()) if (other !== ws) other.send(text);
  });
  ws.on('close', () => {
    const members = group && groups.get(group);
    if (!members || members.get(device) !== ws) return;
    members.delete(device);
    if (members.size === 0) groups.delete(group); else presence(members);
  });
});

server.listen(Number(port), '127.0.0.1', () => {
  console.log(`listening on 127.0.0.1:${server.address().port}`);
});
process.on('SIGTERM', () => process.exit(0));
process.on('SIGINT', () => process.exit(0));
