// The preview-frame cache of the shot player: chunks of concatenated JPEG frames announced by the
// `cuadros` job, fetched nearest the playhead first, decoded ahead in the direction of movement.
// Loading and decoding images are given, so the cache runs under node with doubles.

// Cuts a chunk at each JPEG start marker FF D8 FF.
export function partir_jpeg(bytes) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const inicios = [];
  for (let i = 0; i + 2 < b.length; i++) if (b[i] === 0xff && b[i + 1] === 0xd8 && b[i + 2] === 0xff) inicios.push(i);
  return inicios.map((s, k) => b.subarray(s, k + 1 < inicios.length ? inicios[k + 1] : b.length));
}

export function scrub_frames() {
  return { fps: 0, cerca: 0, imgs: [], listas: [], abiertas: [], cola: [], vez: 0 };
}

// A `cuadros` event: the first sizes the cache and centres it on the shot's middle.
export function recibir_cuadros(c, e, centro) {
  if (!c.fps && e.fps > 0) {
    c.fps = e.fps;
    c.listas = new Array(e.total + 1).fill(0);
    c.abiertas = new Array(e.total + 1).fill(0);
    c.cerca = Math.round(centro * e.fps);
  }
  c.cola.push({ archivo: e.archivo, desde: e.desde, hasta: e.hasta });
}

// Takes the queued chunk whose middle is nearest `cerca`.
export function siguiente_trozo(c) {
  if (!c.cola.length) return null;
  let mejor = 0;
  const d = (x) => Math.abs((x.desde + x.hasta) / 2 - c.cerca);
  for (let i = 1; i < c.cola.length; i++) if (d(c.cola[i]) < d(c.cola[mejor])) mejor = i;
  return c.cola.splice(mejor, 1)[0];
}

// Decodes ahead of a move to time t: from 6 frames behind to 12..90 ahead, more the larger the jump.
export function preparar(c, t, decodificar) {
  if (!c.fps) return;
  const a = Math.round(t * c.fps);
  if (a === c.cerca) return;
  const d = a - c.cerca;
  c.cerca = a;
  const alcance = Math.min(90, Math.max(12, 3 * Math.abs(d)));
  const dir = d < 0 ? -1 : 1;
  const vez = c.vez;
  for (let off = -6; off <= alcance; off++) {
    const i = a + off * dir;
    if (i < 0 || i >= c.listas.length || !c.listas[i] || c.abiertas[i]) continue;
    c.abiertas[i] = 1;
    Promise.resolve(decodificar(c.imgs[i])).then(
      () => c.vez === vez && (c.abiertas[i] = 2),
      () => c.vez === vez && (c.abiertas[i] = 0),
    );
  }
}

// The frame to draw at time t: a decoded one within half a second, else a loaded one within one.
export function cuadro(c, t) {
  if (!c.fps) return null;
  const o = Math.round(t * c.fps);
  const buscar = (marca, hasta) => {
    for (let d = 0; d <= hasta; d++) {
      for (const i of d ? [o - d, o + d] : [o]) if (i >= 0 && marca(i)) return c.imgs[i];
    }
    return null;
  };
  return buscar((i) => c.abiertas[i] === 2, Math.ceil(c.fps / 2)) || buscar((i) => c.listas[i] === 1, Math.ceil(c.fps));
}

// Pumps the queue, `a_la_vez` fetches at once, while `abierto()` holds. `traer(archivo)` gives the
// bytes; `cargar(bytes)` an image. A failed fetch is skipped.
export function bombear(c, { traer, cargar, abierto, a_la_vez = 2 }) {
  let corriendo = 0;
  const uno = async () => {
    while (abierto()) {
      const tr = siguiente_trozo(c);
      if (!tr) return;
      let bytes;
      try {
        bytes = await traer(tr.archivo);
      } catch {
        continue;
      }
      const partes = partir_jpeg(bytes);
      await Promise.all(partes.map(async (p, k) => {
        const i = tr.desde + k;
        if (i >= tr.hasta || !abierto()) return;
        try {
          const img = await cargar(p);
          if (!abierto()) return;
          c.imgs[i] = img;
          c.listas[i] = 1;
        } catch {
          // the frame stays missing
        }
      }));
    }
  };
  const hilos = [];
  const empujar = () => {
    while (corriendo < a_la_vez && c.cola.length && abierto()) {
      corriendo++;
      hilos.push(uno().finally(() => corriendo--));
    }
    return Promise.all(hilos);
  };
  return empujar;
}
