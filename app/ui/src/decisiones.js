// The speech decisions of one project as a small state machine: the candidates, the decisions
// (true whole, false trim, absent undecided), the current one and the undo stack. Each change
// tells the engine through `enviar` (an object video -> true, false or null), one at a time in
// the order made: each is its own engine run, and one started later could be written first.
export class Decisiones {
  constructor(candidatos, enviar) {
    this.candidatos = candidatos;
    this.enviar_ya = enviar;
    this.en_camino = Promise.resolve(); // the last change sent, settled either way
    this.valores = new Map(candidatos.filter((c) => c.decision === true || c.decision === false).map((c) => [c.video_file, c.decision]));
    this.cargadas = new Map(this.valores);
    this.deshacer_pila = [];
    const primero = candidatos.findIndex((c) => !this.valores.has(c.video_file));
    this.actual = primero < 0 ? 0 : primero;
  }
  // Sends `decisiones` once every earlier change has been answered.
  enviar(decisiones) {
    const envio = this.en_camino.then(() => this.enviar_ya(decisiones));
    this.en_camino = envio.catch(() => {});
    return envio;
  }
  valor(c) {
    return this.valores.has(c.video_file) ? this.valores.get(c.video_file) : undefined;
  }
  decidir(valor) {
    const c = this.candidatos[this.actual];
    if (!c) return;
    this.deshacer_pila.push([c.video_file, this.valor(c)]);
    this.valores.set(c.video_file, valor);
    this.enviar({ [c.video_file]: valor }).catch(() => {});
    const siguiente = this.candidatos.findIndex((x, i) => i > this.actual && !this.valores.has(x.video_file));
    if (siguiente >= 0) this.actual = siguiente;
  }
  deshacer() {
    const ultimo = this.deshacer_pila.pop();
    if (!ultimo) return;
    const [video, previo] = ultimo;
    if (previo === undefined) this.valores.delete(video);
    else this.valores.set(video, previo);
    this.enviar({ [video]: previo ?? null }).catch(() => {});
    this.actual = this.candidatos.findIndex((c) => c.video_file === video);
  }
  mover(paso) {
    this.actual = Math.min(this.candidatos.length - 1, Math.max(0, this.actual + paso));
  }
  // Counts by decision, the undecided by their suggestion.
  cuentas() {
    let enteros = 0, recortados = 0, decididos = 0;
    for (const c of this.candidatos) {
      const v = this.valor(c);
      if (v !== undefined) decididos++;
      if (v ?? c.strong) enteros++;
      else recortados++;
    }
    return { enteros, recortados, decididos };
  }
  // The undecided take their suggestion in one message, after every change still on its way;
  // answers whether anything changed here.
  async terminar() {
    await this.en_camino;
    const faltan = this.candidatos.filter((c) => !this.valores.has(c.video_file));
    if (faltan.length) {
      await this.enviar(Object.fromEntries(faltan.map((c) => [c.video_file, Boolean(c.strong)])));
      for (const c of faltan) this.valores.set(c.video_file, Boolean(c.strong));
    }
    return faltan.length > 0 || this.candidatos.some((c) => this.cargadas.get(c.video_file) !== this.valores.get(c.video_file));
  }
}

// m:ss of a duration rounded to whole seconds.
export function mmss(s) {
  const t = Math.round(s || 0);
  return `${Math.floor(t / 60)}:${String(t % 60).padStart(2, "0")}`;
}
