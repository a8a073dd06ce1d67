// The caller's side of telnet, as small as the program's side needs: it agrees to the
// server's echo, suppress-go-ahead and binary transfer, offers binary, the terminal type and
// the window size, answers the terminal-type request, and refuses every other option. No I/O:
// bytes from the server go in, the data for the screen and the answers for the server come out.

export const IAC = 255;
export const DONT = 254;
export const DO = 253;
export const WONT = 252;
export const WILL = 251;
export const SB = 250;
export const SE = 240;

export const BINARY = 0;
export const ECHO = 1;
export const SGA = 3;
export const TTYPE = 24;
export const NAWS = 31;

const TTYPE_IS = 0;
const TTYPE_SEND = 1;

// What the server may do (its WILL agreed to) and what this side does when asked (DO).
const kServerMay = new Set([BINARY, ECHO, SGA]);
const kClientDoes = new Set([BINARY, SGA, TTYPE, NAWS]);

// A subnegotiation longer than this is not one this side answers; the rest of it is dropped
// until its end.
const kMaxSubnegotiation = 64;

const State = Object.freeze({
  Data: 0,
  Command: 1, // after IAC
  Option: 2, // after IAC WILL, WONT, DO or DONT
  Sub: 3, // inside IAC SB ... IAC SE
  SubCommand: 4, // an IAC inside the subnegotiation
});

export class TelnetNegotiator {
  constructor({ terminalType, columns, rows }) {
    this.terminalType = terminalType;
    this.columns = columns;
    this.rows = rows;
    this.state = State.Data;
    this.verb = 0;
    this.sub = [];
    this.serverEnabled = new Set();
    this.clientEnabled = new Set();
  }

  // Bytes from the server, split anywhere: { data, reply }, the data for the screen and what
  // to send back.
  receive(bytes) {
    const data = [];
    const reply = [];
    for (const b of bytes) {
      switch (this.state) {
        case State.Data:
          if (b === IAC) this.state = State.Command;
          else data.push(b);
          break;
        case State.Command:
          if (b === IAC) {
            data.push(IAC);
            this.state = State.Data;
          } else if (b === WILL || b === WONT || b === DO || b === DONT) {
            this.verb = b;
            this.state = State.Option;
          } else if (b === SB) {
            this.sub = [];
            this.state = State.Sub;
          } else {
            this.state = State.Data; // NOP, GA, and the other commands: nothing to do
          }
          break;
        case State.Option:
          this.negotiate(this.verb, b, reply);
          this.state = State.Data;
          break;
        case State.Sub:
          if (b === IAC) this.state = State.SubCommand;
          else this.addSub(b);
          break;
        case State.SubCommand:
          if (b === SE) {
            this.subnegotiation(this.sub, reply);
            this.state = State.Data;
          } else {
            if (b === IAC) this.addSub(IAC);
            this.state = State.Sub;
          }
          break;
      }
    }
    return { data: Uint8Array.from(data), reply: Uint8Array.from(reply) };
  }

  // The caller's bytes for the wire: a 0xFF doubled.
  encode(bytes) {
    const out = [];
    for (const b of bytes) {
      out.push(b);
      if (b === IAC) out.push(IAC);
    }
    return Uint8Array.from(out);
  }

  addSub(b) {
    // One byte past the limit marks the subnegotiation as too long.
    if (this.sub.length <= kMaxSubnegotiation) this.sub.push(b);
  }

  // Answers only a change, so that two sides never answer each other's answers for ever.
  negotiate(verb, option, reply) {
    switch (verb) {
      case WILL:
        if (!kServerMay.has(option)) reply.push(IAC, DONT, option);
        else if (!this.serverEnabled.has(option)) {
          this.serverEnabled.add(option);
          reply.push(IAC, DO, option);
        }
        break;
      case WONT:
        if (this.serverEnabled.delete(option)) reply.push(IAC, DONT, option);
        break;
      case DO:
        if (!kClientDoes.has(option)) reply.push(IAC, WONT, option);
        else if (!this.clientEnabled.has(option)) {
          this.clientEnabled.add(option);
          reply.push(IAC, WILL, option);
          if (option === NAWS) reply.push(...this.windowSize());
        }
        break;
      case DONT:
        if (this.clientEnabled.delete(option)) reply.push(IAC, WONT, option);
        break;
    }
  }

  subnegotiation(sub, reply) {
    if (sub.length > kMaxSubnegotiation) return;
    if (sub.length === 2 && sub[0] === TTYPE && sub[1] === TTYPE_SEND &&
        this.clientEnabled.has(TTYPE)) {
      const name = Array.from(this.terminalType, (c) => c.charCodeAt(0) & 0x7f);
      reply.push(IAC, SB, TTYPE, TTYPE_IS, ...name, IAC, SE);
    }
  }

  windowSize() {
    const size = [];
    for (const n of [this.columns >> 8, this.columns & 0xff, this.rows >> 8, this.rows & 0xff]) {
      size.push(n);
      if (n === IAC) size.push(IAC);
    }
    return [IAC, SB, NAWS, ...size, IAC, SE];
  }
}
