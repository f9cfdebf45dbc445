// One project's table: the data of the last revision taken, the user's controls and pins not yet
// confirmed by the engine, the cut recalculated on every change, and the undo history.
import { validarMesa } from './datos.js';
import { ordenarArchivos } from './controles.js';
import { decidirCorteRapido, largosDentro } from './decision.js';
import { estadoRelojes, relativa, refTrasElegir } from './relojes.js';
import { nombreArchivo, fpsDe } from './enlace.js';
import { lugarEn, cabezalS } from './linea.js';

const VISIBLES = new Set(['provisorio', 'listo', 'falta']);
const nada = () => {};
// History items that are not pins.
const PROPIOS = new Set(['ajustes', 'discurso', 'enlace', 'manual', 'reloj']);
const programar = (f) => (typeof requestAnimationFrame === 'function' ? requestAnimationFrame(f) : setTimeout(f, 0));

// The engine's pins of the data: id -> true ("dentro") or false ("fuera").
export function fijadosDelMotor(datos) {
  const m = new Map();
  for (const p of datos.planos) if (p.fijado === 'dentro' || p.fijado === 'fuera') m.set(p.id, p.fijado === 'dentro');
  return m;
}

// A speech counts as in when marked by hand or answered or proposed as one.
export const cuentaDentro = (d) => d.manual === true || d.estado === 'si' || d.estado === 'sugerido';
const rutasDe = (datos, d) => (d.archivos ?? []).map((a) => datos.archivos[a]?.ruta).filter(Boolean);

// A piece of the table's speech list as the engine writes it.
export function piezaMotor(p) {
  const r = { video_file: p.v, por: p.por ?? 'usuario' };
  if (p.regla) r.regla = p.regla;
  if (Number.isFinite(p.hueco_s)) r.hueco_s = p.hueco_s;
  if (p.antes === true) r.antes = true;
  return r;
}

const mismasPiezas = (x, y) => x.length === y.length && x.every((p, k) => p.video_file === y[k].video_file);

// A hand-marked speech rebuilt from engine-form pieces over the table's files; the microphone and
// the other cameras of the engine's own version `motor`, when there is one.
export function discursoDePiezas(id, piezas, porRuta, archivos, motor = null) {
  const suyas = new Map((motor?.piezas ?? []).map((p) => [p.v, p]));
  const tabla = piezas.map((p) => {
    const a = porRuta.get(p.video_file);
    const r = { a: a ?? null, v: p.video_file, n: nombreArchivo(p.video_file), por: p.por ?? 'usuario',
      regla: p.regla ?? null, hueco_s: Number.isFinite(p.hueco_s) ? p.hueco_s : null,
      falta: a === undefined || Boolean(suyas.get(p.video_file)?.falta), mic: suyas.get(p.video_file)?.mic === true };
    if (p.antes === true) r.antes = true;
    return r;
  });
  const dentro = tabla.filter((p) => p.a !== null);
  const conInicio = dentro.map((p) => archivos[p.a].t).filter(Number.isFinite);
  return {
    id, manual: true, estado: 'si', strong: true, archivos: dentro.map((p) => p.a), vfs: dentro.map((p) => p.v), piezas: tabla,
    mic: motor?.mic ?? 'gris', mics: motor?.mics ?? {}, inicio: conInicio.length ? Math.min(...conInicio) : 0,
    dur: Math.round(dentro.reduce((s, p) => s + (archivos[p.a].d || 0), 0) * 1000) / 1000,
    miniatura: null, cita: '', evidencia: [], potente: null, angulos: motor?.angulos ?? [], sin_audio_s: motor?.sin_audio_s ?? 0,
  };
}

const distintos = (a, b) => Object.keys({ ...a, ...b }).some((k) => !(Math.abs((a[k] ?? NaN) - (b[k] ?? NaN)) < 0.001));

export class ModeloMesa {
  constructor(datos) {
    this.datos = datos;
    this.enLectura = new Set();  // per table read under way, the clip events that came meanwhile
    this.aj = { ...datos.ajustes };
    this.ajBase = { ...datos.ajustes };
    this.manual = new Map();
    this.tocados = new Set();
    this.ocultas = new Set();
    this.sel = new Set();
    this.hist = [];
    this.fut = [];
    this.subs = new Set();
    this.version = 0;
    this.pendiente = false;
    this.orden = null;
    this.claveT = '';
    this.pincel = null;
    Object.assign(this, estadoRelojes(datos));
    this.reglaTrans = false;
    this.refCam = null;
    this.horaAuto = false;
    this.relojPendiente = new Set();
    this.discTocados = new Map();
    this.discBase = datos.discursos;
    this.manTocados = new Map();
    this.marcando = new Set();
    this.quitando = new Set();
    this.enlTocados = new Map();
    this.enlazando = new Set();
    this.enlaceFallido = null;
    this.enlacesInutiles = []; // the links the cut cannot use, as the engine's last link answer said
    this.alinear = null;
    this.discursosAbierto = false;
    this.discursosActivo = false;
    this.revisarAbierto = false;
    this.buscarAbierto = false;
    this.toast = nada;
    this.alFijar = nada;
    this.alAjustes = nada;
    this.alDiscurso = nada;
    this.alManual = () => Promise.reject(new Error('sin motor'));
    this.alEnlace = () => Promise.reject(new Error('sin motor'));
    this.sincronizarFijados(fijadosDelMotor(datos));
    this.recalcular();
  }

  suscribir(f) {
    this.subs.add(f);
    return () => this.subs.delete(f);
  }

  // Any number of changes before the next frame give one call per listener.
  avisar() {
    this.version++;
    if (this.pendiente) return;
    this.pendiente = true;
    programar(() => {
      this.pendiente = false;
      for (const f of [...this.subs]) f(this);
    });
  }

  // Side panels: opening one closes the others.
  verDiscursos(abrir) {
    this.discursosAbierto = this.discursosActivo = abrir;
    if (abrir) this.revisarAbierto = this.buscarAbierto = false;
    this.avisar();
  }

  verRevisar(abrir) {
    this.revisarAbierto = abrir;
    if (abrir) this.discursosAbierto = this.discursosActivo = this.buscarAbierto = false;
    this.avisar();
  }

  verBuscar(abrir) {
    this.buscarAbierto = abrir;
    if (abrir) this.discursosAbierto = this.discursosActivo = this.revisarAbierto = false;
    this.avisar();
  }

  camVisible(c) { return !this.ocultas.has(c); }
  visible(p) { return VISIBLES.has(this.datos.archivos[p.a]?.estado); }
  plano(id) { return this.datos.planos.find((p) => p.id === id); }
  // The spot ({ a, off }) under the playhead, whether a jump left it as a spot or the timeline as seconds.
  lugarDelCabezal() { return typeof this.cabezal === 'number' ? lugarEn(this, cabezalS(this)) : this.cabezal ?? null; }

  recalcular() {
    const corr = this.datos.camaras.map((_, c) => this.baseCam[c] + this.ajusteCam[c] - relativa(this.datos, c));
    const clave = `${this.datos.archivos.length}|${corr.join(',')}|${[...this.ocultas].sort().join(',')}`;
    if (!this.orden || clave !== this.claveT) {
      this.orden = ordenarArchivos(this.datos.archivos, (c) => corr[c] ?? 0, (c) => this.camVisible(c));
      this.claveT = clave;
    }
    const t = this.orden.t;
    this.dec = decidirCorteRapido(this.datos, this.aj, this.manual, (p) => t[p.a] + p.i,
      (c) => this.camVisible(c), (p) => this.visible(p));
    this.avisar();
  }

  // Lengths of what the quality and per-video controls let in at the recommended minimum, with
  // no cap and no pins: the duration control's histogram.
  largosUtiles() {
    const { mov, foc, luz, exi, frag } = this.aj;
    const clave = `${this.datos.rev}|${this.datos.planos.length}|${mov},${foc},${luz},${exi},${frag}`;
    if (this.claveLargos !== clave) {
      this.largos = largosDentro(this.datos, { ...this.aj, dur: 0.5, cont: 1 }, (p) => this.visible(p));
      this.claveLargos = clave;
    }
    return this.largos;
  }

  // The engine's pins with the user's unconfirmed changes on top.
  sincronizarFijados(motor) {
    for (const id of [...this.tocados]) if (this.manual.get(id) === motor.get(id)) this.tocados.delete(id);
    for (const id of [...this.manual.keys()]) if (!this.tocados.has(id)) this.manual.delete(id);
    for (const [id, v] of motor) if (!this.tocados.has(id)) this.manual.set(id, v);
  }

  reemplazarDatos(datos) {
    const motor = fijadosDelMotor(datos);
    const nuevos = new Map(datos.planos.map((p) => [p.id, p]));
    let perdidos = 0;
    for (const id of [...this.tocados]) {
      if (nuevos.has(id)) continue;
      const viejo = this.plano(id);
      const pin = this.manual.get(id);
      this.tocados.delete(id);
      this.manual.delete(id);
      if (pin === undefined) continue;
      const heredero = viejo && datos.planos.find((p) => p.a === viejo.a && p.i < viejo.f && p.f > viejo.i &&
        motor.get(p.id) === pin && !this.tocados.has(p.id));
      if (heredero) {
        this.manual.set(heredero.id, pin);
        this.tocados.add(heredero.id);
      } else perdidos++;
    }
    for (const id of [...this.sel]) if (!nuevos.has(id)) this.sel.delete(id);
    const vive = (it) => typeof it[0] !== 'string' || PROPIOS.has(it[0]) || nuevos.has(it[0]);
    for (const pila of [this.hist, this.fut]) {
      const quedan = pila.map((e) => e.filter(vive)).filter((e) => e.length);
      pila.splice(0, pila.length, ...quedan);
    }
    this.datos = datos;
    this.orden = null;
    this.encimarDiscursos();
    this.sincronizarFijados(motor);
    this.recalcular();
    if (perdidos) this.toast('fijosPerdidos', perdidos);
  }

  // Shifts camera c's clock to `s` seconds over its base, at once on the timeline.
  correrReloj(c, s) {
    this.ajusteCam[c] = Math.round(s * 1000) / 1000;
    this.recalcular();
  }

  // A clock shift made by hand since `antes`: one history entry when it moved; the camera waits
  // for its save. True when it moved.
  registrarReloj(c, antes) {
    const despues = this.ajusteCam[c] ?? 0;
    if (despues === antes) return false;
    this.anotar([['reloj', c, antes, despues]]);
    this.relojPendiente.add(c);
    this.avisar();
    return true;
  }

  // A shift set by hand (typed, stepped or dragged from `antes`): the clock moves, one history
  // entry, the notice and the save.
  relojAMano(c, s, antes = this.ajusteCam[c] ?? 0) {
    this.correrReloj(c, s);
    if (!this.registrarReloj(c, antes)) return;
    this.toast('relojCorrido', this.datos.camaras[c]?.nombre ?? String.fromCharCode(65 + c), this.ajusteCam[c]);
    this.ui?.alReloj?.(c);
  }

  // Writes the pin items of an entry: side 2 the values after, 1 those before.
  fijar(entrada, lado) {
    const items = [];
    for (const it of entrada) {
      if (it[0] === 'ajustes' || it.length !== 3) continue;
      const p = this.plano(it[0]);
      if (!p) continue;
      const v = it[lado];
      this.tocados.add(p.id);
      items.push({ video_file: this.datos.archivos[p.a].ruta, start: p.i, end: p.f,
        estado: v === true ? 'dentro' : v === false ? 'fuera' : 'libre' });
    }
    if (items.length) this.alFijar(items);
  }

  anotar(entrada) {
    this.hist.push(entrada);
    this.fut = [];
  }

  poner(id, v) {
    if (v === null || v === undefined) this.manual.delete(id);
    else this.manual.set(id, v);
  }

  // Pins in (true), out (false) or frees (null) the given fragments as one history entry.
  aplicar(ids, valor) {
    const entrada = [];
    for (const id of ids) {
      const p = this.plano(id);
      if (!p || !this.visible(p)) continue;
      const antes = this.manual.has(id) ? this.manual.get(id) : null;
      if (valor === null ? antes === null : this.dec.el[id] === valor && antes === valor) continue;
      entrada.push([id, antes, valor]);
      this.poner(id, valor);
    }
    if (!entrada.length) return;
    this.anotar(entrada);
    this.recalcular();
    this.fijar(entrada, 2);
    const habla = entrada.filter(([id]) => this.plano(id).h === true).length;
    if (valor === false && habla) this.toast('protegidoQuitado', habla, entrada.length - habla);
    else this.toast(valor === null ? 'restablecidos' : valor ? 'sumaste' : 'quitaste', entrada.length);
  }

  // The controls in force become one entry when they moved since the last one.
  anotarAjustes() {
    if (!distintos(this.aj, this.ajBase)) return;
    const despues = { ...this.aj };
    this.anotar([['ajustes', this.ajBase, despues]]);
    this.ajBase = { ...despues };
  }

  mover(entrada, lado) {
    const conAjustes = entrada.find((it) => it[0] === 'ajustes');
    if (conAjustes) {
      this.aj = { ...conAjustes[lado] };
      this.ajBase = { ...conAjustes[lado] };
    }
    const habla = entrada.filter((it) => it[0] === 'discurso');
    if (habla.length) this.discursar(habla, lado);
    const manos = entrada.filter((it) => it[0] === 'manual');
    if (manos.length) this.manualear(manos, lado);
    for (const it of entrada) if (it[0] === 'enlace') this.enlacear(it, lado);
    const relojes = entrada.filter((it) => it[0] === 'reloj');
    for (const it of lado === 1 ? [...relojes].reverse() : relojes) {
      this.ajusteCam[it[1]] = lado === 1 ? it[2] : it[3];
      this.relojPendiente.add(it[1]);
    }
    const pins = entrada.filter((it) => !PROPIOS.has(it[0]));
    for (const it of lado === 1 ? [...pins].reverse() : pins) this.poner(it[0], it[lado]);
    this.recalcular();
    this.fijar(entrada, lado);
    if (conAjustes) this.alAjustes(this.aj);
    for (const c of new Set(relojes.map((it) => it[1]))) this.ui?.alReloj?.(c);
  }

  // Speech decisions: the user's states over the engine's until a revision publishes them.
  // Hand-marked pieces the engine now shows the same way stop being the user's own.
  encimarDiscursos() {
    this.discBase = this.datos.discursos;
    for (const d of this.discBase) {
      if (!this.discTocados.has(d.id)) continue;
      if (this.discTocados.get(d.id) === d.estado) this.discTocados.delete(d.id);
      else d.estado = this.discTocados.get(d.id);
    }
    for (const [id, piezas] of [...this.manTocados]) {
      const d = this.discBase.find((x) => x.id === id && x.manual);
      if (mismasPiezas(d ? d.piezas.map(piezaMotor) : [], piezas)) this.manTocados.delete(id);
    }
    if (this.manTocados.size) this.datos.discursos = this.manuales();
  }

  // The speech list shown: the engine's, the hand-marked speeches touched here rebuilt from the
  // user's pieces, without the engine's candidates on a file of a hand-marked speech.
  manuales() {
    const porRuta = new Map(this.datos.archivos.map((x, a) => [x.ruta, a]));
    const lista = this.discBase.filter((d) => !(d.manual && this.manTocados.has(d.id)));
    for (const [id, piezas] of this.manTocados) {
      if (!piezas.length) continue;
      const motor = this.discBase.find((d) => d.id === id && d.manual);
      lista.push(discursoDePiezas(id, piezas, porRuta, this.datos.archivos, motor));
    }
    const aMano = new Set(lista.filter((d) => d.manual).flatMap((d) => d.vfs ?? []));
    const inicio = (d) => (d.inicio > 0 ? d.inicio : this.datos.archivos[d.archivos?.[0]]?.t ?? 0);
    return lista.filter((d) => d.manual || !(d.vfs ?? rutasDe(this.datos, d)).some((r) => aMano.has(r)))
      .sort((x, y) => inicio(x) - inicio(y));
  }

  // The pieces of speech `id` in engine form: the user's when touched, else the engine's.
  piezasDe(id) {
    if (this.manTocados.has(id)) return this.manTocados.get(id);
    const d = this.discBase.find((x) => x.id === id && x.manual);
    return d ? (d.piezas ?? []).map(piezaMotor) : [];
  }

  // Marks the clips `archivos` as speeches; the engine adds the files of their camera that continue them.
  async cambiarADiscurso(archivos) {
    const clips = archivos.filter((a) => this.datos.archivos[a]);
    if (this.marcando.size || this.quitando.size || !clips.length) return;
    this.marcando = new Set(clips);
    this.avisar();
    let r;
    try {
      r = await this.alManual({ marcar: clips.map((a) => this.datos.archivos[a].ruta) });
    } catch {
      this.marcando = new Set();
      this.toast('discursoNoMarcado');
      this.avisar();
      return;
    }
    this.marcando = new Set();
    const registros = Array.isArray(r?.manuales) ? r.manuales : [];
    const entrada = (Array.isArray(r?.cambiados) ? r.cambiados : []).map((id) =>
      ['manual', id, this.piezasDe(id), registros.find((x) => x.id === id)?.piezas ?? []]);
    if (!entrada.length) {
      this.avisar();
      return;
    }
    this.anotar(entrada);
    for (const it of entrada) this.manTocados.set(it[1], it[3]);
    this.datos.discursos = this.manuales();
    const primero = entrada.find((it) => it[3].length)?.[1] ?? entrada[0][1];
    this.piezasAbiertas = new Set([...(this.piezasAbiertas ?? []), primero]);
    this.discursoElegido = primero;
    this.verDiscursos(true);
    const sumados = Array.isArray(r.sumados) ? r.sumados.length : 0;
    this.toast('discursoManual', sumados, clips.map((a) => this.datos.archivos[a].n));
  }

  // Hand-marked speeches `ids` go back to ordinary clips, as one entry.
  quitarDeDiscursos(ids) {
    const entrada = [];
    for (const id of ids) {
      if (!this.datos.discursos.some((d) => d.id === id && d.manual)) continue;
      const antes = this.piezasDe(id);
      if (antes.length) entrada.push(['manual', id, antes, []]);
    }
    if (!entrada.length) return;
    this.anotarManual(entrada);
    this.toast('discursoQuitado', 0);
  }

  // The speeches that count as in and hold any of clips `archivos` stop being speeches, as one
  // entry: the hand-marked ones lose their pieces, the engine's become "no".
  quitarDiscursosDe(archivos) {
    const tocan = this.datos.discursos.filter((d) => cuentaDentro(d) && (d.archivos ?? []).some((a) => archivos.includes(a)));
    if (this.marcando.size || this.quitando.size || !tocan.length) return;
    const manos = tocan.filter((d) => d.manual).map((d) => ['manual', d.id, this.piezasDe(d.id), []]);
    const motor = tocan.filter((d) => !d.manual).map((d) => ['discurso', d.id, d.estado, 'no']);
    this.quitando = new Set(tocan.flatMap((d) => d.archivos ?? []));
    this.anotar([...manos, ...motor]);
    this.toast('discursoQuitado', tocan.length);
    const fin = () => {
      this.quitando = new Set();
      this.avisar();
    };
    Promise.allSettled([manos.length ? this.manualear(manos, 2) : null, motor.length ? this.discursar(motor, 2) : null]).then(fin);
  }

  // Drops the pieces of video `ruta` from speech `id`, as one entry.
  quitarPieza(id, ruta) {
    const antes = this.piezasDe(id);
    const despues = antes.filter((p) => p.video_file !== ruta);
    if (despues.length !== antes.length) this.anotarManual([['manual', id, antes, despues]]);
  }

  anotarManual(items) {
    this.anotar(items);
    return this.manualear(items, 2);
  }

  // Sets the pieces of hand-marked speech items (side 2 those after, 1 those before) and writes
  // them; the engine's answer gives the pieces of each speech not touched again meanwhile.
  manualear(items, lado) {
    const enviados = new Map();
    for (const it of items) {
      const piezas = it[lado + 1] ?? [];
      this.manTocados.set(it[1], piezas);
      enviados.set(it[1], piezas);
    }
    this.datos.discursos = this.manuales();
    this.avisar();
    const poner = [...enviados].map(([id, piezas]) => ({ id, piezas }));
    return Promise.resolve(this.alManual({ poner })).then((r) => {
      if (!r) return;
      const registros = Array.isArray(r.manuales) ? r.manuales : [];
      for (const [id, piezas] of enviados) {
        if (this.manTocados.get(id) !== piezas) continue;
        this.manTocados.set(id, registros.find((x) => x.id === id)?.piezas ?? []);
      }
      this.datos.discursos = this.manuales();
      this.avisar();
    }).catch(() => {});
  }

  // Sets speech `id` to yes (true), no (false) or the engine's suggestion (null), as one entry.
  decidirDiscurso(id, v) {
    const d = this.datos.discursos.find((x) => x.id === id);
    if (!d) return;
    const nuevo = v === true ? 'si' : v === false ? 'no' : d.strong ? 'sugerido' : 'dudoso';
    if (nuevo === d.estado) return;
    const entrada = [['discurso', id, d.estado, nuevo]];
    this.anotar(entrada);
    this.discursar(entrada, 2);
  }

  confirmarSugeridos() {
    const entrada = this.datos.discursos.filter((d) => d.estado === 'sugerido').map((d) => ['discurso', d.id, d.estado, 'si']);
    if (!entrada.length) return;
    this.anotar(entrada);
    this.discursar(entrada, 2);
  }

  // Applies speech items (side 2 the states after, 1 those before) and writes them by video path.
  discursar(items, lado) {
    const dec = {};
    for (const it of items) {
      const d = this.datos.discursos.find((x) => x.id === it[1]);
      if (!d) continue;
      const estado = it[lado + 1];
      d.estado = estado;
      this.discTocados.set(d.id, estado);
      const rutas = Array.isArray(d.vfs) && d.vfs.length ? d.vfs
        : (d.archivos ?? []).map((a) => this.datos.archivos[a]?.ruta).filter(Boolean);
      for (const r of rutas) dec[r] = estado === 'si' ? true : estado === 'no' ? false : null;
    }
    const escrito = Object.keys(dec).length ? Promise.resolve(this.alDiscurso(dec)).catch(() => {}) : Promise.resolve();
    this.avisar();
    return escrito;
  }

  // Linked audio: the user's mode of clip `a` while the engine has not published it, else the table's.
  enlaceDe(a) {
    const ruta = this.datos.archivos[a]?.ruta;
    if (this.enlTocados.has(ruta)) return this.enlTocados.get(ruta);
    return this.datos.enlazados.find((e) => e.a === a)?.modo ?? null;
  }

  // Looks for the clips `archivos` in the audio file `ruta`; the clips not found become
  // `enlaceFallido`, the ones found one history entry.
  async enlazarAudio(archivos, ruta) {
    const clips = archivos.filter((a) => this.datos.archivos[a]);
    if (this.enlazando.size || !clips.length) return;
    this.enlazando = new Set(clips);
    this.enlaceFallido = null;
    this.avisar();
    const rutas = clips.map((a) => this.datos.archivos[a].ruta);
    let r;
    try {
      r = await this.alEnlace(['--archivo', ruta, ...rutas.flatMap((c) => ['--clip', c])]);
    } catch {
      this.enlazando = new Set();
      this.enlaceFallido = { ruta, clips: [], error: true, archivos: clips };
      this.avisar();
      return;
    }
    this.enlazando = new Set();
    this.inutilesDe(r);
    const resultados = Array.isArray(r?.resultados) ? r.resultados : [];
    const hallados = resultados.filter((x) => x.ok === true);
    if (hallados.length) {
      const nuevos = (Array.isArray(r.enlaces) ? r.enlaces : []).filter((e) => hallados.some((x) => x.clip === e.clip));
      this.anotar([['enlace', Array.isArray(r.antes) ? r.antes : [], nuevos, hallados.map((x) => x.clip)]]);
      for (const x of hallados) this.enlTocados.set(x.clip, 'auto');
      this.toast('audioEnlazado', hallados.length, nombreArchivo(ruta));
    }
    const fallidos = rutas.filter((c) => !hallados.some((x) => x.clip === c)).map((c) => {
      const x = resultados.find((y) => y.clip === c) ?? {};
      return { a: clips[rutas.indexOf(c)], motivo: x.motivo ?? 'no_esta', sugerida: Number.isFinite(x.sugerida) ? x.sugerida : null };
    });
    if (fallidos.length) this.enlaceFallido = { ruta, clips: fallidos };
    this.avisar();
  }

  // The links an answer of the engine's link command says the cut cannot use (its review form).
  inutilesDe(r) {
    this.enlacesInutiles = (Array.isArray(r?.inutiles) ? r.inutiles : []).filter((x) => x && (x.c === 'enlace_inutil' || x.c === 'enlaces_inutiles'));
  }

  // Writes a link entry's side: its links set, the other clips of the entry freed.
  enlacear(it, lado) {
    const enlaces = it[lado];
    const quitar = it[3].filter((c) => !enlaces.some((e) => e.clip === c));
    for (const c of it[3]) this.enlTocados.set(c, enlaces.find((e) => e.clip === c)?.modo ?? null);
    const args = ['--poner', JSON.stringify(enlaces.map(({ clip, audio, pos_s, modo }) => ({ clip, audio, pos_s, modo })))];
    for (const c of quitar) args.push('--quitar', c);
    Promise.resolve(this.alEnlace(args)).then((r) => { this.inutilesDe(r); this.avisar(); }, () => {});
    this.avisar();
  }

  // Camera c becomes the clock camera; `ui.alHora` saves the choice.
  elegirHora(c) {
    this.refCam = refTrasElegir(this.datos, c);
    this.toast('horaDe', this.datos.camaras[c]?.nombre ?? String.fromCharCode(65 + c));
    this.avisar();
    this.ui?.alHora?.();
  }

  // Asks the engine to pick the clock camera again.
  pedirHoraAuto() {
    if (this.horaAuto) return;
    this.horaAuto = true;
    this.refCam = null;
    this.avisar();
    this.ui?.alHora?.(true);
  }

  // Frees the links of clips `archivos` as one history entry.
  quitarEnlace(archivos) {
    const clips = archivos.filter((a) => this.datos.archivos[a] && this.enlaceDe(a));
    if (!clips.length) return;
    const rutas = clips.map((a) => this.datos.archivos[a].ruta);
    const antes = this.datos.enlazados.filter((e) => clips.includes(e.a))
      .map((e) => ({ clip: this.datos.archivos[e.a].ruta, audio: e.ruta, pos_s: e.pos_s, modo: e.modo }));
    const it = ['enlace', antes, [], rutas];
    this.anotar([it]);
    this.enlacear(it, 2);
  }

  // The other camera's fragment `otro` goes in instead of the subject (which goes out when it was
  // chosen and is not a speech), as one history entry.
  usarAngulo(otro, sujeto) {
    const entrada = [];
    const poner = (p, v) => {
      const antes = this.manual.has(p.id) ? this.manual.get(p.id) : null;
      entrada.push([p.id, antes, v]);
      this.poner(p.id, v);
    };
    const reemplaza = Boolean(this.dec.el[sujeto.id]) && sujeto.h !== true;
    poner(otro, true);
    if (reemplaza) poner(sujeto, false);
    this.anotar(entrada);
    this.recalcular();
    this.fijar(entrada, 2);
    this.sel = new Set([otro.id]);
    this.foco = otro.id;
    const letra = (a) => { const c = this.datos.archivos[a]?.c ?? 0; return this.datos.camaras[c]?.nombre ?? String.fromCharCode(65 + c); };
    this.toast('usarAngulo', letra(otro.a), reemplaza ? letra(sujeto.a) : null);
  }

  // Hand alignment of the first failed clip, from its suggested position; its waves are asked for.
  alinearAMano(alAbrir = nada) {
    const f = this.enlaceFallido;
    const c = f?.clips?.[0];
    if (!c) return;
    const pos = c.sugerida ?? 0;
    const al = { a: c.a, ruta: f.ruta, pos, inicial: pos, ondas: null, sinOndas: false };
    this.alinear = al;
    alAbrir(c.a);
    this.avisar();
    const clip = this.datos.archivos[c.a].ruta;
    Promise.resolve(this.alEnlace(['--ondas', JSON.stringify({ clip, audio: f.ruta, pos_s: pos })])).then((o) => {
      if (this.alinear !== al) return;
      if (Array.isArray(o?.cam) && Array.isArray(o?.audio)) al.ondas = o;
      else al.sinOndas = true;
      this.avisar();
    }, () => {
      al.sinOndas = true;
      this.avisar();
    });
  }

  // Moves the aligned audio by `cuadros` frames of the clip.
  correrAlineado(cuadros) {
    if (!this.alinear) return;
    this.alinear.pos = Math.round((this.alinear.pos + cuadros / fpsDe(this.datos.archivos[this.alinear.a])) * 1000) / 1000;
    this.avisar();
  }

  cerrarAlineado() {
    this.alinear = null;
    this.avisar();
  }

  // Links the aligned file by hand at the chosen position, as one history entry.
  usarAlineado() {
    const al = this.alinear;
    if (!al) return;
    const x = this.datos.archivos[al.a];
    const antes = this.datos.enlazados.filter((e) => e.a === al.a).map((e) => ({ clip: x.ruta, audio: e.ruta, pos_s: e.pos_s, modo: e.modo }));
    const it = ['enlace', antes, [{ clip: x.ruta, audio: al.ruta, pos_s: al.pos, modo: 'a mano' }], [x.ruta]];
    this.anotar([it]);
    this.alinear = null;
    this.enlaceFallido = null;
    this.enlacear(it, 2);
    this.toast('alineadoAMano', x.n);
  }

  deshacer() {
    const e = this.hist.pop();
    if (!e) return;
    this.fut.push(e);
    this.mover(e, 1);
    this.toast('deshecho');
  }

  rehacer() {
    const e = this.fut.pop();
    if (!e) return;
    this.hist.push(e);
    this.mover(e, 2);
  }

  // Puts the model back after the engine refused a write; the history stays. `items`: the pins
  // sent for "fijar", the camera for "reloj".
  revertir(op, items = []) {
    if (op === 'ajustes') {
      this.aj = { ...this.datos.ajustes };
      this.ajBase = { ...this.datos.ajustes };
    } else if (op === 'fijar') {
      for (const it of items) {
        for (const p of this.datos.planos)
          if (this.datos.archivos[p.a]?.ruta === it.video_file && p.i < it.end && p.f > it.start) this.tocados.delete(p.id);
      }
      this.sincronizarFijados(fijadosDelMotor(this.datos));
    } else if (op === 'manual') {
      for (const { id } of items.poner ?? []) this.manTocados.delete(id);
      this.datos.discursos = this.manuales();
    } else if (op === 'reloj') {
      const c = items;
      this.ajusteCam[c] = Math.round((relativa(this.datos, c) - this.baseCam[c]) * 1000) / 1000;
      this.relojPendiente.delete(c);
    }
    this.recalcular();
  }

  // Brush: one stroke of "maestro", "sumar" or "quitar"; its items become one entry at the end.
  tocarConPincel(id, herr) {
    const p = this.plano(id);
    if (!p || !['provisorio', 'listo'].includes(this.datos.archivos[p.a]?.estado)) return;
    this.pincel ??= { valor: null, lista: [] };
    if (herr === 'maestro' && this.pincel.valor === null) this.pincel.valor = !this.dec.el[id];
    const meta = herr === 'sumar' ? true : herr === 'quitar' ? false : this.pincel.valor;
    if (this.dec.el[id] === meta) return;
    this.pincel.lista.push([id, this.manual.has(id) ? this.manual.get(id) : null, meta]);
    this.poner(id, meta);
    this.recalcular();
  }

  terminarPincel(conRaton = true) {
    const trazo = this.pincel;
    this.pincel = null;
    if (!trazo?.lista.length) return;
    this.anotar(trazo.lista);
    this.fijar(trazo.lista, 2);
    if (conRaton) {
      const suma = trazo.lista.filter((it) => it[2]).length;
      this.toast('pincel', suma, trazo.lista.length - suma);
    }
  }
}

// How far a clip has come within a job; a job's clips only move forward.
const AVANCE = { cola: 0, analizando: 1, provisorio: 2, listo: 3, falta: 3 };

function aplicarClip(modelo, ev) {
  const x = modelo.datos.archivos[ev.a];
  if (!x) return false;
  x.estado = ev.estado;
  if ('pct' in ev) x.pct = ev.pct;
  return true;
}

// A clip event that came while the table was read, over what was read: the file read is the
// newest table, which may be older or newer than the event, so the event counts only where it
// is further on.
function reaplicarClip(modelo, ev) {
  const x = modelo.datos.archivos[ev.a];
  if (!x || !(AVANCE[ev.estado] > AVANCE[x.estado])) return false;
  return aplicarClip(modelo, ev);
}

// An engine event: `clip` updates one file, `mesa` reads the table when its revision is newer.
export async function eventoMesa(modelo, ev, leer) {
  if (ev.tipo === 'clip') {
    for (const vistos of modelo.enLectura) vistos.push(ev);
    if (aplicarClip(modelo, ev)) modelo.avisar();
    return;
  }
  if (ev.tipo !== 'mesa' || (typeof ev.rev === 'number' && ev.rev <= modelo.datos.rev)) return;
  const vistos = [];
  modelo.enLectura.add(vistos);
  let datos;
  try {
    datos = validarMesa(await leer(), modelo.datos.rev);
  } finally {
    modelo.enLectura.delete(vistos);
  }
  if (!datos) return;
  modelo.reemplazarDatos(datos);
  if (vistos.map((e) => reaplicarClip(modelo, e)).some(Boolean)) modelo.avisar();
}

// The table read through the queue: the current model refreshed, a new one, or the current value.
// The current model is asked for once the read is back: a model another read made meanwhile is
// refreshed, never replaced (with the panels and choices it holds).
export async function cargarMesa(cola, actual) {
  try {
    const leida = await cola.leer();
    const m = actual();
    const datos = validarMesa(leida, m ? m.datos.rev : 0);
    if (!datos) return m;
    if (m) {
      m.reemplazarDatos(datos);
      return m;
    }
    return new ModeloMesa(datos);
  } catch {
    return actual();
  }
}
