#!/usr/bin/env python3
# A stand-in for quenlor-computer-use that the MCP server's helper link
# starts in tests: it reads the launch configuration, listens on its socket,
# accepts the hello, and answers each request by its method:
#   pid      its process id as the result
#   silent   never answers (a stuck helper)
#   huge     a reply line of 33 MiB
#   stale    first a reply to another id, then its own
#   bare     "ok" without "result"
#   refuse   a refusal with a code
#   anything else: the request's params as the result
# With FAKE_HELPER_SLOW_START set, it writes its pid to that file and waits
# two seconds before it listens (a helper that is slow to start).
import json, os, socket, sys, time

config_path = sys.argv[sys.argv.index('--config') + 1]
with open(config_path) as f:
    config = json.load(f)
os.unlink(config_path)
slow = os.environ.get('FAKE_HELPER_SLOW_START')
if slow:
    with open(slow + '.part', 'w') as f:
        f.write(str(os.getpid()))
    os.rename(slow + '.part', slow)
    time.sleep(2)
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(config['socket'])
server.listen(1)
connection, _ = server.accept()
stream = connection.makefile('rwb')
stream.readline()
stream.write(b'{"id":0,"ok":true,"result":{"pid":%d,"version":"0","team":""}}\n' % os.getpid())
stream.flush()
for line in stream:
    request = json.loads(line)
    rid, method = request['id'], request.get('method')
    if method == 'silent':
        continue
    if method == 'huge':
        stream.write(b'{"id":%d,"ok":true,"result":"' % rid + b'x' * (33 << 20) + b'"}\n')
    elif method == 'stale':
        stream.write(b'{"id":%d,"ok":true,"result":"old"}\n' % (rid + 1000))
        stream.write(b'{"id":%d,"ok":true,"result":"new"}\n' % rid)
    elif method == 'bare':
        stream.write(b'{"id":%d,"ok":true}\n' % rid)
    elif method == 'refuse':
        stream.write(b'{"id":%d,"ok":false,"error":"No.","code":"never"}\n' % rid)
    elif method == 'pid':
        stream.write(b'{"id":%d,"ok":true,"result":%d}\n' % (rid, os.getpid()))
    else:
        stream.write(json.dumps({'id': rid, 'ok': True, 'result': request.get('params')}).encode() + b'\n')
    stream.flush()
