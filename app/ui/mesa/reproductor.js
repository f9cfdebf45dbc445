// The viewer's player: two video elements (the one shown and the next stretch preloaded), a still
// image for thumbnails and the microphone audio kept in step; stepped by the timeline's frame loop.
import { lugarEn, cabezalS, totalVista, xDe, anchoUtil, mostrado, COL, BARRA } from './linea.js';
import { estadoMic, seguirMic } from './mic.js';
import { codigoTiempo } from './lienzo.js';

const CODECS = new Set(['H.264', 'H.265']);
const TOL = 0.001;
const ANTES_DE_CARGAR = 1.5;
const SALTO_FIN = 0.02;
const AL_FIN = 0.03;
const MISMO_PUNTO = 0.35;
const ESPERA_MAX = 2;
const QUIETO_OIR = 0.12;
const nada = () => {};
const tocar = (el) => { try { Promise.resolve(el.play?.()).catch(nada); } catch { /* a refused play is ignored */ } };
const ir = (el, t) => { try { if (Math.abs((el.currentTime ?? 0) - t) > TOL) el.currentTime = t; } catch { /* not seekable yet */ } };

export const fpsArchivo = (x) => (x?.tec?.fps > 0 ? x.tec.fps : 25);

// Addresses file x plays from, best first, without those that failed: its viewer copy (or the camera
// file when it has none), then the camera file; a camera file counts when present and H.264/H.265.
export function fuentes(x, url, malos = new Set()) {
  if (!x) return [];
  const camara = x.estado !== 'falta' && CODECS.has(x.tec?.codec) && x.ruta ? x.ruta : null;
  const lista = [x.proxy || camara, camara].filter(Boolean).map(url).filter(Boolean);
  return [...new Set(lista)].filter((u) => !malos.has(u));
}

// Why file x shows no video: "falta", "copia" (no viewer copy and its camera file failed) or "sinVideo".
export function motivo(x, url, malos = new Set()) {
  if (x?.estado === 'falta') return 'falta';
  if (x && !x.proxy && x.ruta && CODECS.has(x.tec?.codec) && malos.has(url(x.ruta))) return 'copia';
  return 'sinVideo';
}

// The microphone stretch heard at second t of file a: the hand alignment's when it is on that file.
export function tramoMic(m, a, t) {
  const al = m.alinear;
  if (al && al.a === a && al.ruta) return al.tramo ?? { a, i: 0, f: Infinity, ruta: al.ruta, o: al.pos };
  return (m.datos.microfonos ?? []).find((k) => k.a === a && k.i <= t && t < k.f) ?? null;
}

// The viewer's spot at view second s: the timeline's spot with the fragment `p`, file `arch` and offset `t`.
export function lugarVisor(m, s, camara = undefined) {
  const l = lugarEn(m, s, camara);
  if (!l) return null;
  const p = (typeof l.clave === 'string' && m.plano(l.clave)) ||
    m.datos.planos.find((q) => q.a === l.a && q.i - TOL <= l.off && l.off <= q.f + TOL && mostrado(m, q)) || null;
  return { ...l, p, arch: m.datos.archivos[l.a], t: l.off };
}

// A spot of a whole file at offset `off` (seconds of the file), for frames shown outside the playhead.
export function lugarDeArchivo(m, a, off) {
  const x = m.datos.archivos[a];
  if (!x) return null;
  const p = m.datos.planos.find((q) => q.a === a && q.i - TOL <= off && off <= q.f + TOL) ?? null;
  return { a, off, d0: 0, fin: x.d || Infinity, clave: `archivo:${a}`, p, arch: x, t: off };
}

// Where the playhead, the clip and the microphone stand at view second s.
export function tiempos(m, s) {
  const l = lugarEn(m, s);
  if (!l) return null;
  const tramo = tramoMic(m, l.a, l.off);
  return { a: l.a, t: l.off, d0: l.d0, mic: tramo ? { ruta: tramo.ruta, t: l.off + tramo.o } : null };
}

// The playhead one frame step of n frames from s at the clip's rate, snapped to its frame grid.
export function pasoCuadro(m, s, n) {
  const l = lugarEn(m, s);
  const total = totalVista(m);
  const r = fpsArchivo(l ? m.datos.archivos[l.a] : null);
  const nuevo = l ? l.d0 + (Math.round(l.off * r) + n) / r : s + n / r;
  return Math.min(Math.max(nuevo, 0), total);
}

// Timecode of the offset at the file's frame rate, rounded to a frame.
export function textoTc(off, fps) {
  const base = Math.max(1, Math.round(fps));
  return codigoTiempo(Math.round(off * fps) / base, base);
}

const mismoInfo = (x, y) => x === y || (x && y && (x.soloArchivo ? y.soloArchivo && x.a === y.a : x.id === y.id));

export class Visor {
  constructor(m, v1, v2, img, mic = null, { reloj } = {}) {
    this.m = m;
    this.vids = [v1, v2];
    this.img = img;
    this.mic = mic;
    this.act = 0;
    this.seg = null;
    this.espera = 0;
    this.velPrev = 0;
    this.cabPrev = null;
    this.tcPrev = null;
    this.pend = null;
    this.oir = null;
    this.malos = new Set();
    this.malosMic = new Set();
    this.silencio = Boolean(v1.muted);
    this.sigue = estadoMic();
    this.reloj = reloj ?? (() => (typeof performance !== 'undefined' ? performance.now() : Date.now()) / 1000);
    this.etiquetaTc = null;
    this.cargas = [null, null];
    m.ui ??= {};
    m.ui.vel ??= 0;
    this.oyentes = [];
    const escuchar = (el, ev, f) => { el.addEventListener?.(ev, f); this.oyentes.push([el, ev, f]); };
    this.vids.forEach((v, k) => {
      escuchar(v, 'error', () => this.fallo(k));
      escuchar(v, 'seeked', () => this.buscado(k));
      escuchar(v, 'loadedmetadata', () => this.metadatos(k));
    });
    if (mic) escuchar(mic, 'error', () => { if (mic.dataset.src) this.malosMic.add(mic.dataset.src); });
  }

  url(ref) { return (this.m.ui.url ?? ((r) => r))(ref); }
  get reproduciendo() { return Boolean(this.m.ui.vel); }
  get visto() { return this.vids[this.act]; }
  get otro() { return this.vids[1 - this.act]; }
  lugar(s, camara = undefined) { return lugarVisor(this.m, s, camara); }
  src(x) { return fuentes(x, (r) => this.url(r), this.malos)[0] ?? null; }

  // One frame of dt seconds.
  paso(dt) {
    const m = this.m;
    const v = m.ui.vel || 0;
    if (v) {
      this.pararOir();
      if (!this.velPrev) this.seg = null;
      this.avanzar(dt, v);
      this.cabPrev = cabezalS(m);
    } else {
      if (this.velPrev) {
        for (const x of this.vids) x.pause?.();
        this.seg = null;
      }
      const s = cabezalS(m);
      if (s !== this.cabPrev) {
        this.cabPrev = s;
        this.bajoCabezal();
      }
      this.oirPaso(dt);
    }
    this.velPrev = v;
    this.oidoPaso();
    this.tcAct();
  }

  // The timeline plays at speed v: speed 1 lets the video drive the playhead, others scrub.
  avanzar(dt, v) {
    const m = this.m;
    const s = cabezalS(m);
    const l = this.lugar(s);
    if (!l) {
      for (const x of this.vids) x.pause?.();
      m.cabezal = s + dt * v;
      this.seg = null;
    } else if (v === 1) this.normal(dt, s, l);
    else {
      for (const x of this.vids) x.pause?.();
      m.cabezal = s + dt * v;
      this.seg = null;
      const n = this.lugar(m.cabezal);
      if (n && !this.visto.seeking) this.poner(this.act, n, false);
    }
    const total = totalVista(m);
    if (m.cabezal > total || m.cabezal < 0) {
      m.cabezal = m.cabezal > total ? total : 0;
      this.parar();
    }
    if (!l) return;
    const x = xDe(m, m.cabezal);
    if (!m.cam && (x > m.ui.ancho - BARRA - 40 || x < COL)) m.t0 = m.cabezal - 0.2 * anchoUtil(m) / m.pxs;
    this.ponerInfo(l);
  }

  normal(dt, s, l) {
    const m = this.m;
    if (this.seg !== l.clave) {
      const o = this.otro;
      if (o.dataset.clave === l.clave && o.dataset.src && Math.abs(o.currentTime - l.t) <= MISMO_PUNTO) {
        tocar(o);
        this.visto.pause?.();
        this.mostrar(1 - this.act);
      } else this.poner(this.act, l, true);
      this.seg = l.clave;
      this.espera = 0;
    }
    const vid = this.visto;
    if (vid.dataset.clave === l.clave && !vid.paused && vid.readyState >= 3) {
      m.cabezal = Math.max(s, l.d0 + vid.currentTime);
      this.espera = 0;
    } else {
      this.espera += dt;
      m.cabezal = vid.dataset.clave !== l.clave || this.espera >= ESPERA_MAX ? s + dt : s;
    }
    if (vid.paused && vid.readyState >= 2 && vid.dataset.src && !vid.dataset.sin) tocar(vid);
    const ahora = m.cabezal;
    if (l.fin - ahora <= ANTES_DE_CARGAR) {
      const sig = this.lugar(l.fin + SALTO_FIN);
      if (sig && sig.clave !== l.clave && this.otro.dataset.clave !== sig.clave) this.cargar(1 - this.act, sig, false);
      if (sig && l.fin - ahora <= AL_FIN) m.cabezal = l.fin + SALTO_FIN;
    }
  }

  play() {
    this.m.ui.vel = 1;
    this.seg = null;
    this.m.avisar();
  }

  reproducir() { this.play(); }

  parar() {
    this.m.ui.vel = 0;
    for (const x of this.vids) x.pause?.();
    this.mic?.pause?.();
    this.m.avisar();
  }

  alternar() { return this.reproduciendo ? this.parar() : this.play(); }

  // After J or L set the speed.
  velocidad() {
    this.seg = null;
    this.m.avisar();
  }

  // Stops and moves the playhead by n frames of the clip under it; the frame is shown.
  cuadro(n) {
    const m = this.m;
    if (this.reproduciendo) this.parar();
    m.cabezal = pasoCuadro(m, cabezalS(m), n);
    this.cabPrev = m.cabezal;
    this.bajoCabezal();
    m.avisar();
  }

  // File index and seconds of the shown video, or null.
  ahora() {
    const v = this.visto;
    if (!v.dataset.clave || v.dataset.a === undefined) return null;
    return { a: Number(v.dataset.a), t: v.currentTime };
  }

  clipActual() { return this.ahora()?.a ?? null; }
  tiempoEnClip() { return this.ahora()?.t ?? null; }

  // Loads spot l into video k; false when its file has nothing playable.
  cargar(k, l, reproducir) {
    const vid = this.vids[k];
    vid.dataset.clave = l.clave;
    vid.dataset.a = String(l.a);
    vid.dataset.off = String(l.t);
    const src = this.src(l.arch ?? this.m.datos.archivos[l.a]);
    if (!src) {
      vid.dataset.sin = '1';
      this.cargas[k] = null;
      return false;
    }
    delete vid.dataset.sin;
    if (!reproducir) vid.pause?.();
    if (vid.dataset.src === src && this.cargas[k] === null) {
      ir(vid, l.t);
      if (reproducir) tocar(vid);
      return true;
    }
    this.cargas[k] = { t: l.t, reproducir };
    if (vid.dataset.src !== src) {
      vid.dataset.src = src;
      vid.src = src;
    }
    return true;
  }

  metadatos(k) {
    const vid = this.vids[k];
    const c = this.cargas[k];
    if (!c) return;
    this.cargas[k] = null;
    if (!vid.videoWidth) {
      this.fallo(k, true);
      return;
    }
    ir(vid, c.t);
    if (c.reproducir) tocar(vid);
  }

  buscado(k) {
    if (k !== this.act || !this.pend) return;
    const l = this.pend;
    this.pend = null;
    this.poner(k, l, false);
  }

  // Shows spot l in video k, or the thumbnail with the reason when nothing can play.
  poner(k, l, reproducir) {
    if (this.cargar(k, l, reproducir)) this.mostrar(k);
    else {
      for (const x of this.vids) x.pause?.();
      const x = this.m.datos.archivos[l.a];
      this.miniatura(l.a, l.t, motivo(x, (r) => this.url(r), this.malos));
    }
  }

  mostrar(k) {
    this.act = k;
    this.vids.forEach((v, i) => v.classList?.toggle('ver', i === k));
    if (this.img) this.img.hidden = true;
    this.estadoUi({ aviso: null, vacio: false });
  }

  // The thumbnail of file a's fragment at `off` (else its first with one) and the reason as notice.
  miniatura(a, off, razon) {
    const lista = this.m.datos.planos.filter((p) => p.a === a && p.m);
    const p = lista.find((q) => q.i - TOL <= off && off <= q.f + TOL) ?? lista[0];
    for (const v of this.vids) v.classList?.remove('ver');
    if (this.img) {
      if (p) this.img.src = this.url(p.m);
      this.img.hidden = !p;
    }
    this.estadoUi({ aviso: razon, vacio: false });
  }

  estadoUi(cambios) {
    const ui = this.m.ui;
    let cambio = false;
    for (const [k, v] of Object.entries(cambios)) {
      if ((ui[k] ?? null) !== v) {
        ui[k] = v;
        cambio = true;
      }
    }
    if (cambio) this.m.avisar();
  }

  // A video failed: a decode or format error marks its address; the shown one tries the next source.
  fallo(k, forzado = false) {
    const vid = this.vids[k];
    const src = vid.dataset.src;
    if (src && (forzado || (vid.error?.code ?? 0) >= 3)) this.malos.add(src);
    const lugar = vid.dataset.clave !== undefined && vid.dataset.a !== undefined
      ? { clave: vid.dataset.clave, a: Number(vid.dataset.a), t: Number(vid.dataset.off) } : null;
    delete vid.dataset.src;
    delete vid.dataset.clave;
    this.cargas[k] = null;
    vid.removeAttribute?.('src');
    if (k !== this.act || !lugar) return;
    const x = this.m.datos.archivos[lugar.a];
    this.poner(k, { ...lugar, off: lugar.t, arch: x }, this.reproduciendo);
  }

  // Shows a frame while stopped; with `escuchar` its sound plays once the pointer rests.
  verCuadro(l, escuchar = false) {
    if (this.reproduciendo) return;
    this.pararOir();
    if (!l) return;
    if (escuchar && !this.silencio && this.src(l.arch ?? this.m.datos.archivos[l.a])) this.oir = { f: l, quieto: 0, suena: false };
    if (this.visto.seeking) this.pend = l;
    else this.poner(this.act, l, false);
  }

  // The frame of file a at `off` (the "same moment" strip).
  verArchivo(a, off, escuchar = false) { this.verCuadro(lugarDeArchivo(this.m, a, off), escuchar); }

  bajoCabezal() {
    const l = this.lugar(cabezalS(this.m));
    this.verCuadro(l, false);
    this.ponerInfo(l);
  }

  ponerInfo(l) {
    const ui = this.m.ui;
    const info = !l ? null : l.p ?? { soloArchivo: true, a: l.a, off: l.t };
    if (mismoInfo(ui.info ?? null, info)) return;
    ui.info = info;
    this.m.avisar();
  }

  // The pointer over the timeline at view second s (camera `camara`'s track, fragment p under it) while skimming.
  skimEn(s, camara = undefined, p = null) {
    const m = this.m;
    if (!m.ui.skim || this.reproduciendo) return;
    const l = s === null || s === undefined ? null : this.lugar(s, p ? m.datos.archivos[p.a]?.c : camara);
    if (p && !l && m.datos.archivos[p.a]?.estado === 'falta') {
      this.miniatura(p.a, p.i, 'falta');
      return;
    }
    if (l && (p || m.vista === 'completa' || m.vista === 'hora')) {
      this.verCuadro(l, true);
      this.ponerInfo(p ? { ...l, p } : l);
    } else this.pararOir();
  }

  skimming(on) {
    this.m.ui.skim = on;
    this.m.toast?.(on ? 'skimOn' : 'skimOff');
    if (!on) this.bajoCabezal();
    this.m.avisar();
  }

  get mudo() { return this.silencio; }
  set mudo(v) {
    this.pararOir();
    this.silencio = Boolean(v);
    if (this.mic) this.mic.muted = this.silencio;
    for (const x of this.vids) x.muted = this.silencio || x.dataset.oye === 'mic';
    this.m.avisar();
  }

  pararOir() {
    if (this.oir?.suena) this.visto.pause?.();
    this.oir = null;
  }

  // The skim listen: after resting 0.12 s on a frame it plays to the end of its stretch.
  oirPaso(dt) {
    const o = this.oir;
    if (!o) return;
    const vid = this.visto;
    if (!o.suena) {
      o.quieto += dt;
      if (o.quieto >= QUIETO_OIR && vid.dataset.clave === o.f.clave && vid.dataset.src && !vid.seeking && vid.readyState >= 2) {
        o.suena = true;
        tocar(vid);
      }
    } else if (vid.currentTime >= o.f.fin - o.f.d0 - AL_FIN) {
      vid.pause?.();
      this.oir = null;
    }
  }

  // What is heard: a video under a microphone stretch is muted and the recorder plays in step.
  oidoPaso() {
    const mic = this.mic;
    if (!mic) return;
    const m = this.m;
    const oidos = this.vids.map((v) => {
      if (!v.dataset.clave || !v.dataset.src || v.dataset.sin) return {};
      const tramo = tramoMic(m, Number(v.dataset.a), v.currentTime);
      if (!tramo) return {};
      const url = this.url(tramo.ruta);
      return { tramo, url, oye: this.malosMic.has(url) ? 'camara' : 'mic' };
    });
    this.vids.forEach((v, k) => {
      const oye = oidos[k].oye ?? '';
      if (v.dataset.oye !== oye) v.dataset.oye = oye;
      const mudo = this.silencio || oye === 'mic';
      if (v.muted !== mudo) v.muted = mudo;
    });
    const o = oidos[this.act];
    this.estadoUi({ oido: o.oye ?? null });
    const vid = this.visto;
    const siguiendo = o.oye === 'mic' && !vid.paused && !vid.seeking && vid.readyState >= 3;
    const tol = 3 / fpsArchivo(o.tramo ? m.datos.archivos[o.tramo.a] : null);
    const audio = { t: mic.currentTime, pausado: mic.paused, listo: mic.readyState >= 3, src: mic.dataset.src ?? null };
    const acc = seguirMic(this.sigue, siguiendo, o.tramo ?? null, o.url ?? null, siguiendo ? vid.currentTime + o.tramo.o : null,
      audio, this.reloj(), tol);
    if (mic.muted !== this.silencio) mic.muted = this.silencio;
    if (acc.parar) mic.pause?.();
    if (acc.src) {
      mic.dataset.src = acc.src;
      mic.src = acc.src;
    }
    if (acc.ir !== undefined) ir(mic, acc.ir);
    if (acc.tocar) tocar(mic);
  }

  // The timecode label: the offset under the playhead at its file's rate.
  tcAct() {
    const el = this.etiquetaTc;
    if (!el) return;
    const l = lugarEn(this.m, cabezalS(this.m));
    const texto = l ? textoTc(l.off, fpsArchivo(this.m.datos.archivos[l.a])) : '--:--:--:--';
    if (texto === this.tcPrev) return;
    this.tcPrev = texto;
    el.textContent = texto;
    el.classList?.toggle('vacio', !l);
  }

  // Stops and lets go of the elements.
  soltar() {
    this.m.ui.vel = 0;
    for (const [el, ev, f] of this.oyentes) el.removeEventListener?.(ev, f);
    this.oyentes = [];
    for (const el of [...this.vids, this.mic].filter(Boolean)) {
      el.pause?.();
      el.removeAttribute?.('src');
      el.load?.();
      delete el.dataset.src;
      delete el.dataset.clave;
    }
    this.oir = this.pend = null;
  }
}

// What the footer says is heard: "mano" (a hand-aligned link), "mic", "camara" (the microphone
// cannot play here), "propia" (a speech fragment with its camera's sound), or null.
export function oidoDe(m, sujeto) {
  const oido = m.ui?.oido;
  if (oido === 'mic') {
    const a = sujeto?.a;
    return a !== undefined && m.enlaceDe?.(a) === 'a mano' && m.alinear?.a !== a ? 'mano' : 'mic';
  }
  if (oido === 'camara') return 'camara';
  return sujeto?.h === true ? 'propia' : null;
}
