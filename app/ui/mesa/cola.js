// The ordered queue of one project's table writes to the engine: controls, pins, speech decisions,
// hand-marked speeches and clocks, then a quick rebuild; refusals are handed back, failures stay for the next run.
import { ErrorMesa } from './datos.js';

export const RECHAZOS = new Set([
  'camara_inexistente', 'reloj_invalido', 'camara_de_hora', 'rescate_invalido', 'plano_inexistente',
  'rescates_ilegibles', 'ajustes_invalidos', 'precision_invalida', 'secuencias_invalidas', 'fps_invalido',
  'proyecto_existe', 'discurso_invalido', 'discursos_ilegibles', 'discurso_sin_analizar', 'enlace_invalido',
]);

// Linux refuses any single argument of 128 KiB or more and a whole command line past ARG_MAX:
// a list argument stays within 100,000 UTF-8 bytes.
export const TOPE_ARGUMENTO = 100000;
// TextEncoder: the queue runs in the webview, which has no Buffer.
const codificador = new TextEncoder();
const bytes = (s) => codificador.encode(s).length;
const esRechazo = (e) => RECHAZOS.has(e?.message);
const esE2BIG = (e) => /E2BIG|Argument list too long/.test(String(e?.message ?? e));

// Greedy chunks in order whose JSON list stays within `tope` bytes (a larger item goes alone).
export function trozos(items, tope = TOPE_ARGUMENTO) {
  const r = [];
  let actual = [];
  let tam = 2;
  for (const it of items) {
    const n = bytes(JSON.stringify(it)) + 1;
    if (actual.length && tam + n > tope) {
      r.push(actual);
      actual = [];
      tam = 2;
    }
    actual.push(it);
    tam += n;
  }
  if (actual.length) r.push(actual);
  return r;
}

// One run at a time; requests meanwhile share one further run. `alCambio` is called once a run
// starts and once it has ended, when `ocupado` already tells the new state.
function unVuelo(tarea, alCambio = () => {}) {
  let corriendo = null;
  let siguiente = null;
  const pedir = () => {
    if (!corriendo) {
      corriendo = Promise.resolve().then(tarea).finally(() => {
        corriendo = null;
        alCambio();
      });
      alCambio();
      return corriendo;
    }
    if (!siguiente) {
      siguiente = corriendo.catch(() => {}).then(() => {
        siguiente = null;
        return pedir();
      });
    }
    return siguiente;
  };
  pedir.ocupado = () => corriendo !== null || siguiente !== null;
  pedir.actual = () => siguiente ?? corriendo;
  return pedir;
}

const redondo = (x, d) => Math.round(x * 10 ** d) / 10 ** d;

// One write run: the controls, the pins in chunks, the speech decisions, then the hand-marked
// speeches one at a time (a failed "marcar" is its caller's, a failed "poner" stays first).
async function escribirTodo({ q, carpeta, correr, alRechazo, intentar, enTrozos }) {
  const a = q.a;
  if (a) {
    const args = ['ajustes', '--proyecto', carpeta];
    for (const k of ['mov', 'foc', 'luz', 'exi', 'dur']) args.push(`--${k}`, String(redondo(a[k], 3)));
    for (const k of ['frag', 'cont']) args.push(`--${k}`, String(Math.round(a[k])));
    const rechazo = await intentar(args);
    if (q.a === a) {
      q.a = null;
      if (rechazo) alRechazo(rechazo, { tipo: 'ajustes' });
    }
  }
  if (q.o.length)
    await enTrozos(q.o.slice(), 'fijar', '--cambios', (e, cambios) => alRechazo(e, { tipo: 'fijar', cambios }));
  if (q.s.size) {
    const enviados = [...q.s];
    const dec = Object.fromEntries(enviados);
    const rechazo = await intentar(['decidir-discursos', '--proyecto', carpeta, '--decisiones', JSON.stringify(dec)]);
    const vigentes = {};
    for (const [ruta, v] of enviados)
      if (q.s.has(ruta) && q.s.get(ruta) === v) {
        q.s.delete(ruta);
        vigentes[ruta] = v;
      }
    if (rechazo && Object.keys(vigentes).length) alRechazo(rechazo, { tipo: 'discursos', d: vigentes });
  }
  while (q.d.length) {
    const { op, ok, mal } = q.d[0];
    const args = ['decidir-discursos', '--proyecto', carpeta];
    if (op.marcar) for (const r of op.marcar) args.push('--marcar', r);
    else args.push('--poner', JSON.stringify(op.poner));
    let r;
    try {
      r = await correr(args);
    } catch (e) {
      if (!esRechazo(e) && !op.marcar) throw e;
      q.d.shift();
      if (!esRechazo(e)) {
        mal(e);
        continue;
      }
      alRechazo(e, { tipo: 'manual', op });
      ok(null);
      continue;
    }
    q.d.shift();
    ok(r ?? null);
  }
}

// The clock changes taken for a settle, in order; the clock camera a `hora` answered is what a
// later change's correction is worked out against. A refusal is handed back unless a later
// change of the same clock replaces it.
async function escribirRelojes({ q, carpeta, correr, alRechazo }, tomados) {
  let camHora = null;
  for (const it of tomados) {
    const tipo = it.hora !== undefined ? 'hora' : 'reloj';
    const args = ['reloj', '--proyecto', carpeta];
    if (tipo === 'hora') args.push('--hora', String(it.hora));
    else {
      const corr = typeof it.corr === 'function' ? it.corr(camHora) : it.corr;
      args.push('--camara', String(it.c));
      if (corr === null || corr === undefined) args.push('--libre');
      else args.push('--corr', String(corr));
    }
    try {
      const r = await correr(args);
      if (tipo === 'hora') camHora = r?.camara_hora ?? (it.hora === 'auto' ? null : it.hora);
    } catch (e) {
      if (!esRechazo(e)) throw e;
      const k = q.l.indexOf(it);
      const despues = q.l.slice(k + 1);
      const superado = despues.some((x) => (tipo === 'hora' ? x.hora !== undefined : x.hora === undefined && x.c === it.c));
      q.l.splice(k, 1);
      if (!superado) alRechazo(e, tipo === 'hora' ? { tipo, c: it.hora } : { tipo, c: it.c });
    }
  }
}

// `alArmado` runs after each quick rebuild, inside the settle: what reads the project again
// (the cut's run, which names its sequences) is done before the queue says it is idle.
export function crearColaMesa(carpeta, correr, alRechazo = () => {}, alArmado = async () => {}) {
  const q = { a: null, o: [], s: new Map(), d: [], l: [] };
  const oyentes = new Set();
  let abierta = true;
  let ocupadoAntes = false;
  let armando = false;

  const avisar = () => {
    const o = asentar.ocupado();
    if (o === ocupadoAntes) return;
    ocupadoAntes = o;
    for (const f of oyentes) f(o);
  };

  // Runs one write; a refusal comes back as the error, a failure throws.
  async function intentar(args) {
    try {
      await correr(args);
      return null;
    } catch (e) {
      if (!esRechazo(e)) throw e;
      return e;
    }
  }

  // Sends one list argument in chunks; an E2BIG halves the chunk limit and tries again.
  async function enTrozos(items, orden, opcion, alRechazar) {
    let tope = TOPE_ARGUMENTO;
    let resto = items;
    while (resto.length) {
      const [trozo] = trozos(resto, tope);
      try {
        await correr([orden, '--proyecto', carpeta, opcion, JSON.stringify(trozo)]);
      } catch (e) {
        if (esE2BIG(e) && tope > 1000) {
          tope = Math.floor(tope / 2);
          continue;
        }
        if (!esRechazo(e)) throw e;
        alRechazar(e, trozo);
      }
      resto = resto.slice(trozo.length);
      q.o.splice(0, trozo.length);
    }
  }

  const escritor = { q, carpeta, correr, alRechazo, intentar, enTrozos };
  const escribir = unVuelo(() => escribirTodo(escritor));

  const asentar = unVuelo(async () => {
    const tomados = q.l.slice();
    await escribir();
    await escribirRelojes(escritor, tomados);
    try {
      armando = true;
      await correr(['armar', '--proyecto', carpeta, '--rapido']);
    } finally {
      armando = false;
      await Promise.resolve().then(alArmado).catch(() => {});
    }
    q.l = q.l.filter((x) => !tomados.includes(x));
  }, () => avisar());

  const abiertaO = () => {
    if (!abierta) throw new Error('descartado');
  };
  const leerMesa = unVuelo(async () => {
    const r = await correr(['mesa', '--proyecto', carpeta]);
    if (!r) throw new ErrorMesa('formato', 'el motor no tiene «mesa»');
    return r;
  });
  const leerDicho = unVuelo(async () => {
    const r = await correr(['dicho', '--proyecto', carpeta]);
    if (!r) throw new ErrorMesa('formato', 'el motor no tiene «dicho»');
    return r;
  });
  const programarEscritura = () => { escribir().catch(() => {}); };

  return {
    leer: leerMesa,
    dicho: leerDicho,
    ajustes(aj) {
      if (!abierta) return;
      q.a = { ...aj };
      programarEscritura();
    },
    fijar(items) {
      if (!abierta) return;
      q.o.push(...items);
      programarEscritura();
    },
    discursos(dec) {
      abiertaO();
      for (const [ruta, v] of Object.entries(dec)) {
        q.s.delete(ruta);
        q.s.set(ruta, v);
      }
      programarEscritura();
      return asentar();
    },
    // A hand-marked speech operation, {marcar: video paths} or {poner: [{id, piezas}]}: the
    // engine's answer, null after a refusal.
    manual(op) {
      abiertaO();
      const r = new Promise((ok, mal) => q.d.push({ op, ok, mal }));
      programarEscritura();
      return r;
    },
    // `enlazar-audio` with the given words: a search, links set or freed, or the two waves.
    enlace(args) {
      abiertaO();
      return correr(['enlazar-audio', '--proyecto', carpeta, ...args]);
    },
    reloj(c, corr) {
      abiertaO();
      const ult = q.l[q.l.length - 1];
      if (ult && ult.hora === undefined && ult.c === c) q.l[q.l.length - 1] = { c, corr };
      else q.l.push({ c, corr });
      return asentar();
    },
    hora(c) {
      abiertaO();
      q.l.push({ hora: c });
      return asentar();
    },
    async asentar() {
      abiertaO();
      return asentar();
    },
    pendiente: () => asentar.ocupado(),
    // Whether the settle's quick rebuild runs now.
    armando: () => armando,
    async esperar() {
      for (let p = asentar.actual(); p; p = asentar.actual()) await p.catch(() => {});
    },
    suscribir(f) {
      oyentes.add(f);
      f(asentar.ocupado());
      return () => oyentes.delete(f);
    },
    cerrar() { abierta = false; },
  };
}
