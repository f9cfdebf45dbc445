// The adjust panel: the figures of the cut, the presets, the sliders with the entering and leaving
// chips, the shot-length range and the hand pins.
import React, { useEffect, useRef, useState } from "react";
import { PRESETS, GRUPOS, ESCALA_DURACION, presetVigente, umbral, fragmentosDelCorte } from "./controles.js";
import { resumenDelCorte } from "./partes.js";
import { limitesRango, ponerMinimo, ponerMaximo, posicionDuracion, numeroCorto, PARADAS, rangoEscrito, histograma } from "./rango.js";
import { textoReloj } from "./clips.js";
import { animarControles } from "./animar.js";
import { valorExacto, valorEscrito, unidadDe } from "./valor.js";
import { leerPerfiles, guardarPerfiles, perfilQueCoincide, validarNombre, agregarPerfil, renombrarPerfil, menuPerfil, LARGO_NOMBRE } from "./perfiles.js";
import { Icono, BotonInfo, tip } from "./piezas.jsx";

const etapa = (v, lista) => lista[v < 0.2 ? 0 : v < 0.46 ? 1 : v <= 0.54 ? 2 : v <= 0.8 ? 3 : 4];

// Begin and end of an edit: the chips count what enters and leaves against the snapshot.
function usarEdicion(m) {
  const [foto, setFoto] = useState(null);
  const reloj = useRef(null);
  useEffect(() => () => clearTimeout(reloj.current), []);
  const empezar = () => {
    clearTimeout(reloj.current);
    setFoto((f) => f || { ids: new Set(fragmentosDelCorte(m.datos, m.dec)), rev: m.datos.rev });
  };
  const terminar = (demora) => {
    m.alAjustes(m.aj);
    clearTimeout(reloj.current);
    reloj.current = setTimeout(() => {
      setFoto(null);
      m.anotarAjustes();
    }, demora);
  };
  return { foto, empezar, terminar };
}

// A control's value as a button; a click turns it into a field for the exact value.
export function ValorEditable({ m, k, nombre, texto, t, edicion, inicial, aplicar: aplicarTexto, unidad }) {
  const ayuda = t.mesa.valorEditable.ayuda;
  const [campo, setCampo] = useState(null);
  const cerrado = useRef(false);
  const ref = useRef(null);
  useEffect(() => { if (campo !== null) ref.current?.select(); }, [campo !== null]);
  if (campo === null) {
    return (
      <button type="button" className="m-valor" data-valor={k} aria-label={`${nombre}: ${texto}. ${ayuda}`} {...tip(`${nombre}|${ayuda}`)}
        onClick={() => { cerrado.current = false; setCampo(String(inicial ?? valorExacto(k, m.aj, m.datos.durMin)).replace(".", t.mesa.valorEditable.decimal)); }}>{texto}</button>
    );
  }
  const cerrar = (aplicar) => {
    if (cerrado.current) return;
    cerrado.current = true;
    setCampo(null);
    if (!aplicar) return;
    let nuevo = null;
    if (aplicarTexto) nuevo = aplicarTexto(campo);
    else {
      const v = valorEscrito(k, campo, m.aj, m.datos.durMin);
      if (v !== null) nuevo = { ...m.aj, [k]: v };
    }
    if (!nuevo) return;
    edicion.empezar();
    m.aj = nuevo;
    m.recalcular();
    edicion.terminar(1800);
  };
  return (
    <span className="m-valor-campo">
      <input ref={ref} autoFocus type="text" inputMode="decimal" aria-label={nombre} value={campo} onChange={(e) => setCampo(e.target.value)}
        onBlur={() => cerrar(true)}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === "Enter") cerrar(true);
          else if (e.key === "Escape") cerrar(false);
        }} />{unidad ?? unidadDe(k)}
    </span>
  );
}

// The name field of a profile: Enter validates, Esc or leaving cancels (not in its first two frames).
export function CampoPerfil({ store, actual = null, inicial = "", t, alListo, alCancelar }) {
  const tp = t.mesa.panel;
  const [nombre, setNombre] = useState(inicial);
  const [error, setError] = useState(null);
  const ref = useRef(null);
  const recien = useRef(true);
  useEffect(() => {
    ref.current?.focus();
    const h = requestAnimationFrame(() => { const h2 = requestAnimationFrame(() => { recien.current = false; }); ref.h2 = h2; });
    return () => { cancelAnimationFrame(h); cancelAnimationFrame(ref.h2); };
  }, []);
  const validar = () => {
    const e = validarNombre(nombre, store, actual);
    if (e) setError(e);
    else alListo(nombre.trim());
  };
  return (
    <div className="m-campo-perfil">
      <input ref={ref} type="text" aria-label={tp.nombrePerfil} placeholder={tp.ejemploPerfil} maxLength={LARGO_NOMBRE} value={nombre}
        aria-invalid={Boolean(error)} onChange={(e) => { setNombre(e.target.value); setError(null); }}
        onBlur={() => (recien.current ? ref.current?.focus() : alCancelar())}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === "Enter") validar();
          else if (e.key === "Escape") alCancelar();
        }} />
      {error ? <span className="m-error-perfil" role="alert">{tp.errores[error]}</span> : null}
    </div>
  );
}

// A question over the window: Esc, a click on the veil or "no" answer no.
export function Confirmar({ titulo, mensaje, si, no, listo }) {
  const ref = useRef(null);
  useEffect(() => { ref.current?.focus(); }, []);
  return (
    <div className="m-velo" onPointerDown={(e) => { if (e.target === e.currentTarget) listo(false); }}
      onKeyDown={(e) => { if (e.key === "Escape") { e.stopPropagation(); listo(false); } }}>
      <div className="m-confirmar" role="alertdialog" aria-modal="true" aria-labelledby="confirmarTitulo" aria-describedby="confirmarTexto">
        <h2 id="confirmarTitulo">{titulo}</h2>
        <p id="confirmarTexto">{mensaje}</p>
        <div className="m-botones">
          <button ref={ref} type="button" id="confirmarNo" className="boton gris" onClick={() => listo(false)}>{no}</button>
          <button type="button" id="confirmarSi" className="boton rojo" onClick={() => listo(true)}>{si}</button>
        </div>
      </div>
    </div>
  );
}

// Saved profiles: the list button, its rows, renaming, and saving the controls under a new name.
function Perfiles({ m, t, preset, animar, menuBajo }) {
  const tp = t.mesa.panel;
  const tx = t.mesa.perfilesMesa;
  const [store, setStore] = useState(() => leerPerfiles(localStorage));
  const [abierta, setAbierta] = useState(false);
  const [campo, setCampo] = useState(null);
  const [pregunta, setPregunta] = useState(null);
  const cierre = useRef(null);
  const boton = useRef(null);
  const lista = useRef(null);
  useEffect(() => () => clearTimeout(cierre.current), []);
  useEffect(() => {
    if (!abierta) return undefined;
    const fuera = (e) => { if (!lista.current?.contains(e.target) && !boton.current?.contains(e.target)) setAbierta(false); };
    window.addEventListener("pointerdown", fuera, true);
    return () => window.removeEventListener("pointerdown", fuera, true);
  }, [abierta]);
  const cambiar = (nuevo) => {
    setStore(nuevo);
    guardarPerfiles(localStorage, nuevo);
  };
  const vigente = perfilQueCoincide(store, m.aj);
  return (
    <div className="m-perfiles">
      {store.lista.length ? (
        <button ref={boton} type="button" id="perfiles" className={vigente ? "on" : ""} aria-expanded={abierta}
          onClick={() => setAbierta(!abierta)}>{vigente ? vigente.nombre : tp.perfil}</button>
      ) : null}
      {abierta ? (
        <div ref={lista} className="m-lista-perfiles" role="group" aria-label={tx.grupo}
          onKeyDown={(e) => { if (e.key === "Escape") { e.stopPropagation(); setAbierta(false); boton.current?.focus(); } }}>
          {store.lista.map((p) => (campo?.actual === p.nombre ? (
            <CampoPerfil key={p.nombre} store={store} actual={p.nombre} inicial={p.nombre} t={t} alCancelar={() => setCampo(null)}
              alListo={(n) => { cambiar(renombrarPerfil(store, p.nombre, n)); setCampo(null); }} />
          ) : (
            <div key={p.nombre} className="m-fila-perfil-mas">
            <button type="button" className="m-fila-perfil" data-perfil={p.nombre} {...tip(tx.tipFila(p.nombre, store.pred === p.nombre))}
              onClick={() => {
                animar(p.aj);
                clearTimeout(cierre.current);
                cierre.current = setTimeout(() => setAbierta(false), 300);
              }}
              onDoubleClick={() => { clearTimeout(cierre.current); setCampo({ actual: p.nombre }); }}>
              {p.nombre}{store.pred === p.nombre ? <small>{tx.pred}</small> : null}
            </button>
            <button type="button" className="m-boton" data-mas={p.nombre} title={tx.masAcciones} aria-label={`${tx.masAcciones}: ${p.nombre}`}
              onClick={(e) => {
                clearTimeout(cierre.current);
                menuBajo(e, menuPerfil(store, p.nombre, tx, {
                  cambiar, renombrar: () => setCampo({ actual: p.nombre }),
                  preguntar: (listo) => setPregunta({ nombre: p.nombre, listo }),
                }));
              }}><Icono n="mas" /></button>
            </div>
          )))}
        </div>
      ) : null}
      {!preset && !vigente ? (
        campo?.nuevo ? (
          <CampoPerfil store={store} t={t} alCancelar={() => setCampo(null)} alListo={(n) => {
            cambiar(agregarPerfil(store, n, m.aj));
            setCampo(null);
            m.toast("guardadoPerfil", n);
          }} />
        ) : (
          <button type="button" id="guardarPerfil" className="boton chico gris" {...tip(tx.tipGuardar)}
            onClick={() => setCampo({ nuevo: true })}>{tp.guardarPerfil}</button>
        )
      ) : null}
      {pregunta ? (
        <Confirmar titulo={tx.eliminarTitulo(pregunta.nombre)} mensaje={tx.eliminarTexto} si={tx.eliminarSi} no={tx.eliminarNo}
          listo={(si) => { setPregunta(null); pregunta.listo(si); }} />
      ) : null}
    </div>
  );
}

// An arrow key moves a control a hundredth of its range (a tenth with shift); the range's own
// step is the thousandth a drag can reach.
const FLECHAS = { ArrowRight: 1, ArrowUp: 1, ArrowLeft: -1, ArrowDown: -1 };
export const pasoDeFlecha = (v, tecla, mayus) =>
  FLECHAS[tecla] ? Math.min(1, Math.max(0, Math.round((v + FLECHAS[tecla] * (mayus ? 0.1 : 0.01)) * 1000) / 1000)) : null;

function Deslizador({ m, k, t, idioma, edicion }) {
  const c = t.mesa.panel.controles[k];
  const tp = t.mesa.panel;
  const esFrag = k === "frag";
  const v = m.aj[k];
  const valor = esFrag ? (v >= 3 ? tp.sinLimite : tp.porVideo(v + 1)) : etapa(v, c.etapas);
  const pct = esFrag ? null : Math.round((umbral(v) / umbral(0.5)) * 100);
  const hablado = esFrag ? valor : `${valor}. ${tp.umbral(pct)}`;
  const lineas = [c.tip, esFrag ? "" : tp.umbral(pct), tp.origen].filter(Boolean).join("\n");
  return (
    <div className="m-control" data-control={k}>
      <div className="m-fila">
        <label htmlFor={`r-${k}`}>{c.nombre}</label>
        {esFrag ? <BotonInfo texto={tp.infoFrag} t={t.mesa} /> : null}
        <ValorEditable m={m} k={k} nombre={c.nombre} texto={valor} t={t} edicion={edicion} />
      </div>
      <input id={`r-${k}`} type="range" min={0} max={esFrag ? 3 : 1} step={esFrag ? 1 : 0.001} value={v}
        aria-valuetext={hablado} {...tip(`${c.nombre}|${lineas}`)}
        onPointerDown={edicion.empezar} onKeyDown={(e) => {
          edicion.empezar();
          const nuevo = esFrag ? null : pasoDeFlecha(v, e.key, e.shiftKey);
          if (nuevo === null) return;
          e.preventDefault();
          m.aj = { ...m.aj, [k]: nuevo };
          m.recalcular();
        }}
        onChange={(e) => { edicion.empezar(); m.aj = { ...m.aj, [k]: Number(e.target.value) }; m.recalcular(); }}
        onPointerUp={() => edicion.terminar(1800)} onKeyUp={() => edicion.terminar(1800)}
        onDoubleClick={() => { edicion.empezar(); m.aj = { ...m.aj, [k]: PRESETS.recomendado[k] }; m.recalcular(); edicion.terminar(1800); }} />
      <div className="m-extremos"><span>{c.extremos[0]}</span><span>{c.extremos[1]}</span></div>
    </div>
  );
}

// The lengths the quality controls let in, one bar per interval of the duration scale.
function Histograma({ m, t, idioma, min, max }) {
  const tp = t.mesa.panel;
  const n = (x) => numeroCorto(x, idioma);
  return (
    <div className="m-histo" aria-hidden="true">
      {histograma(m.largosUtiles(), min, max).map((b) => {
        const cuerpo = [Number.isFinite(b.hasta) ? tp.planosDe(b.cuenta, n(b.desde), n(b.hasta)) : tp.planosDesde(b.cuenta, n(b.desde))];
        if (b.cuenta && b.clase === "recortado") cuerpo.push(tp.seRecortan(n(max)));
        if (b.cuenta && b.clase === "corto") cuerpo.push(tp.afueraCortos);
        return (
          <span key={b.desde} className={`m-barra ${b.clase}`} data-desde={b.desde} data-cuenta={b.cuenta}
            {...tip(`${tp.duracion}|${cuerpo.join("\n")}`)}>
            <i style={{ height: `${Math.round(b.alto * 100)}%` }} />
          </span>
        );
      })}
    </div>
  );
}

export function RangoPlanos({ m, t, idioma, edicion }) {
  const tp = t.mesa.panel;
  const { min, max } = limitesRango(m.aj, m.datos.durMin);
  const n = (x) => numeroCorto(x, idioma);
  const texto = Math.abs(max - min) < 0.05 ? tp.soloPlanos(n(min)) : Number.isFinite(max) ? tp.deA(n(min), n(max)) : tp.enAdelante(n(min));
  const poner = (nuevo) => {
    if (!nuevo) return;
    edicion.empezar();
    m.aj = nuevo;
    m.recalcular();
  };
  const valorRango = (cual, nombre, inicial, mostrado) => (
    <ValorEditable key={cual} m={m} k={`rango-${cual}`} nombre={nombre} texto={mostrado} t={t} edicion={edicion} inicial={inicial} unidad="s"
      aplicar={(escrito) => rangoEscrito(cual, escrito, m.aj, m.datos.durMin)} />
  );
  return (
    <div className="m-rango" role="group" aria-label={tp.duracion} {...tip(`${tp.duracion}|${texto}`)}>
      <div className="m-fila"><span>{tp.duracion}</span><span className="m-valor" id="rangoTexto">
        {Math.abs(max - min) < 0.05 ? (
          <>{tp.soloPlanosDe} {valorRango("ambos", tp.duracion, min, `${n(min)} s`)}</>
        ) : (
          <>{valorRango("min", tp.duracionMinima, min, `${n(min)}${Number.isFinite(max) ? "" : " s"}`)} {tp.a} {Number.isFinite(max)
            ? valorRango("max", tp.duracionMaxima, max, `${n(max)} s`) : valorRango("max", tp.duracionMaxima, "", tp.sinTope)}</>
        )}
      </span></div>
      <Histograma m={m} t={t} idioma={idioma} min={min} max={max} />
      <div className="m-pista-rango">
        <input type="range" id="r-dur" aria-label={tp.duracion} min={0} max={PARADAS - 1} step={1} value={Math.round(posicionDuracion(min))}
          style={{ zIndex: posicionDuracion(min) >= 11 ? 2 : 1 }} onPointerDown={edicion.empezar}
          onChange={(e) => poner(ponerMinimo(m.aj, ESCALA_DURACION[Number(e.target.value)], m.datos.durMin))}
          onPointerUp={() => edicion.terminar(1800)} onKeyUp={() => edicion.terminar(1800)} />
        <input type="range" id="r-cont" aria-label={tp.sinTope} min={0} max={PARADAS} step={1} value={Math.round(posicionDuracion(max))}
          onPointerDown={edicion.empezar}
          onChange={(e) => poner(ponerMaximo(m.aj, ESCALA_DURACION[Number(e.target.value)], m.datos.durMin))}
          onPointerUp={() => edicion.terminar(1800)} onKeyUp={() => edicion.terminar(1800)} />
      </div>
      <div className="m-extremos"><span>2 s</span><span>{tp.sinTope}</span></div>
    </div>
  );
}

export function PanelCorte({ m, t, idioma, ocupado, vacio, menuBajo = () => {} }) {
  const tp = t.mesa.panel;
  const edicion = usarEdicion(m);
  const planos = m.datos.planos;
  // the cut's fragments: a row in as its grid pieces gives the pieces that are in
  const { n: conteo, largo } = resumenDelCorte(planos, m.dec);
  const material = m.datos.archivos.reduce((s, x) => s + (x.d || 0), 0);
  const pct = material > 0 ? Math.round((largo / material) * 100) : 0;
  const preset = presetVigente(m.aj);
  const { foto } = edicion;
  let entran = 0, salen = 0;
  if (foto) {
    const ahora = new Set(fragmentosDelCorte(m.datos, m.dec));
    for (const id of ahora) if (!foto.ids.has(id)) entran++;
    for (const id of foto.ids) if (!ahora.has(id)) salen++;
  }
  const fijos = [...m.manual.values()];
  const sumados = fijos.filter((v) => v === true).length, quitados = fijos.length - sumados;
  const animar = (objetivo) => {
    edicion.empezar();
    animarControles(m, objetivo, { alTerminar: () => edicion.terminar(2200) });
  };
  useEffect(() => () => m.animacion?.terminar(), [m]);
  return (
    <div className="m-panel-cuerpo">
      <div className="m-fijo">
        {vacio ? <b className="m-vacio-titulo">{vacio}</b> : (
          <>
            <div className="m-cifra"><b id="conteo">{conteo}</b><span>{tp.elegidos}</span></div>
            <div className="m-cifra"><b>{textoReloj(largo)}</b><span>{tp.deCorte}</span></div>
            <div className="m-cifra"><b>{pct} %</b><span>{tp.delMaterial}</span></div>
          </>
        )}
      </div>
      <div className="m-fila m-ajustar">
        <h3>{tp.ajustar}</h3><BotonInfo texto={tp.infoAjustar} t={t.mesa} />
        {ocupado ? <span className="ruedita" role="status" aria-label={tp.actualizando.split("|")[0]} {...tip(tp.actualizando)} /> : null}
        {foto ? <span className="m-delta"><span className="m-entran">{tp.entran(entran)}</span><span className="m-salen">{tp.salen(salen)}</span></span> : null}
      </div>
      <div className="m-presets" role="group">
        {Object.keys(PRESETS).map((k) => (
          <button key={k} type="button" className={preset === k ? "on" : ""} aria-pressed={preset === k} data-preset={k}
            onClick={() => animar(PRESETS[k])}>{tp.presets[k]}</button>
        ))}
      </div>
      <Perfiles m={m} t={t} preset={preset} animar={animar} menuBajo={menuBajo} />
      <div className="m-sliders">
        {GRUPOS.map((k) => <Deslizador key={k} m={m} k={k} t={t} idioma={idioma} edicion={edicion} />)}
        <RangoPlanos m={m} t={t} idioma={idioma} edicion={edicion} />
        <Deslizador m={m} k="frag" t={t} idioma={idioma} edicion={edicion} />
      </div>
      <div className="m-fijados">
        <h3>{tp.fijados}</h3>
        {fijos.length ? (
          <div className="m-fila">
            <span className="m-chip oro"><Icono n="chincheta" />{tp.sumados(sumados)}</span>
            <span className="m-chip oro"><Icono n="chincheta" />{tp.quitados(quitados)}</span>
            <button type="button" className="boton chico gris" {...tip(tp.tipRestablecerTodo)}
              onClick={() => m.aplicar([...m.manual.keys()], null)}>{tp.restablecerTodo}</button>
          </div>
        ) : <p className="nota">{tp.notaFijados}</p>}
      </div>
    </div>
  );
}
