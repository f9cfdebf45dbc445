// The progress pill of the table: the phase from the clips' states, its button, the fraction in
// the bar and the text, and the running estimate of the fine analysis.

export function faseMesa(archivos) {
  const n = archivos.length;
  const hechos = archivos.filter((x) => x.estado === 'listo' || x.estado === 'falta').length;
  const prov = archivos.filter((x) => x.estado === 'provisorio').length;
  if (n > 0 && hechos === n) return { fase: 'fin', hechos };
  if (hechos > 0) return { fase: 'fina', hechos };
  if (prov > 0) return { fase: 'previa', hechos: prov + hechos };
  return { fase: 'espera', hechos: 0 };
}

// Seconds below a minute, minutes below an hour, else hours and minutes.
export function textoDuracion(s) {
  if (s < 60) return `${Math.round(s)} s`;
  if (s < 3600) return `${Math.round(s / 60)} min`;
  const h = Math.floor(s / 3600);
  return `${h} h ${Math.round((s - h * 3600) / 60)} min`;
}

// The estimate of the fine phase: 0.3 s every 300 ms while it runs, from 0 each time it starts again.
export function avanzarEstimacion(cuenta, fase, trabajo) {
  if (fase !== 'fina') return 0;
  if (trabajo && trabajo.estado !== 'corre') return cuenta;
  return cuenta + 0.3;
}

export function restanteFina(cuenta, fraccion) {
  if (!(cuenta > 1)) return null;
  return (cuenta / Math.max(fraccion, 0.01)) * (1 - fraccion);
}

// The job as the pill reads it from the job record: estado `corre`, `pausado` or `parado`.
export function trabajoDePildora(rec) {
  if (!rec) return null;
  const estado = rec.fin === null || rec.fin === undefined ? 'corre' : rec.fin === 'pausado' ? 'pausado' : 'parado';
  return { estado, comando: rec.comando, fraccion: typeof rec.global === 'number' ? rec.global : null,
    restante: rec.restante ?? null, etapa: rec.etapa?.nombre ?? null };
}

// e: {archivos, trabajo, confirmando, sinRazones, sello, esperan, cuenta}; t: the `pildora` texts.
export function estadoPildora(e, t) {
  const { archivos, trabajo } = e;
  const { fase, hechos } = faseMesa(archivos);
  const C = archivos.length;
  const M = textoDuracion(archivos.reduce((s, x) => s + (x.d || 0), 0));
  const corre = trabajo?.estado === 'corre';
  let boton = null;
  if (trabajo) boton = corre ? 'pausa' : 'seguir';
  else if (fase === 'fin') boton = e.sinRazones ? 'rearmar' : 'volver';
  const previaLista = !!trabajo && fase === 'previa' && hechos === C;
  const etiqueta = trabajo?.comando === 'armar' ? t.armando : t.analizando;
  const global = typeof trabajo?.fraccion === 'number' ? trabajo.fraccion : null;
  let fraccion;
  if ((fase === 'fin' && trabajo) || previaLista) fraccion = global ?? 0;
  else if (fase === 'fin') fraccion = 1;
  else if (fase === 'espera') fraccion = trabajo ? global ?? 0 : 0;
  else fraccion = hechos / Math.max(1, C);
  const P = Math.round(fraccion * 100);
  const t1 = corre && typeof trabajo.restante === 'number' ? textoDuracion(trabajo.restante) : null;
  const prefijo = trabajo?.estado === 'pausado' ? t.enPausa : trabajo?.estado === 'parado' ? t.detenido : '';
  const material = t.material(C, M);
  let texto;
  let check = false;
  if ((fase === 'fin' && trabajo) || previaLista) {
    const etapa = previaLista ? etiqueta : trabajo.etapa || etiqueta;
    texto = prefijo + etapa + (global !== null ? t.pct(P) : '') + (t1 ? t.quedanTrabajo(t1) : '');
  } else if (fase === 'espera') {
    texto = prefijo + t.preparando + (global !== null ? t.pct(P) : '') + (t1 ? t.quedan(t1) : '') + material;
  } else if (fase === 'fin' && e.confirmando) {
    texto = t.confirmando + material;
  } else if (boton === 'rearmar') {
    texto = t.anterior + material;
  } else if (fase === 'fin' && e.sello) {
    check = true;
    texto = t.sello;
  } else if (fase === 'fin') {
    check = true;
    texto = e.esperan > 0 ? t.listoEsperan(e.esperan) : t.listo + material;
  } else {
    const parado = trabajo && trabajo.estado !== 'corre';
    const t2 = parado ? null : restanteFina(e.cuenta ?? 0, fraccion);
    texto = prefijo + (fase === 'previa' ? t.previa : t.fina) + t.pct(P) + ` · ${hechos}/${C}` +
      (t2 !== null ? t.quedan(textoDuracion(t2)) : '');
  }
  return { fase, hechos, boton, previaLista, fraccion, texto, check, gira: corre };
}
