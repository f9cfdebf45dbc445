-- A stand-in for DaVinci Resolve's scripting objects, made only of the calls the menu script
-- makes, recording every call. `nuevo(c)` builds one from a description:
--   c.proyecto     nil: no open project; else { nombre = ..., ajustes = {...}, lineas = { {nombre, ajustes, meta} } }
--   c.crear        false: CreateProject gives nothing
--   c.rechaza      keys SetSetting refuses (a table of key = true), or true for every key
--   c.sin_fuentes  true: ImportTimelineFromFile fails without the source clips
--   c.conexion     "resolve" (default), "Resolve" (a function), "bmd" (bmd.scriptapp)
--   c.fusion       "global" (default), "resolve" (only through resolve:Fusion()), "no"
--   c.prefs        the stored text under the marks key
--   c.carpetas     names of folders already at the Media Pool's root
local F = {}

local function registrar(e, ...)
  table.insert(e.llamadas, { ... })
end

local function carpeta(e, nombre)
  local c = { nombre = nombre, sub = {}, clips = {} }
  function c:GetName() return self.nombre end
  function c:GetSubFolderList()
    if #self.sub == 0 then return nil end
    local l = {}
    for i, s in ipairs(self.sub) do l[i] = s end
    return l
  end
  return c
end

local function item(e, ruta)
  local it = { ruta = ruta, meta = {}, props = {} }
  function it:GetClipProperty(k)
    registrar(e, "GetClipProperty", k)
    if k == "File Path" then return self.ruta end
    return self.props[k]
  end
  function it:SetClipColor(c) registrar(e, "SetClipColor", self.ruta, c); self.color = c end
  function it:SetClipProperty(k, v)
    registrar(e, "SetClipProperty", self.ruta, k, v)
    if e.c.rechaza_tc then error("no") end
    self.props[k] = v
  end
  function it:GetThirdPartyMetadata() return self.meta end
  function it:SetThirdPartyMetadata(a, b)
    if type(a) == "table" then
      registrar(e, "SetThirdPartyMetadata", "tabla")
      if e.c.meta_vieja then return false end
      for k, v in pairs(a) do self.meta[k] = v end
      return true
    end
    registrar(e, "SetThirdPartyMetadata", a, b)
    self.meta[a] = b
    return true
  end
  return it
end

local function linea(e, nombre, ajustes, meta)
  local l = { nombre = nombre, ajustes = ajustes or {}, item = item(e, nil) }
  if meta then l.item.meta = meta end
  function l:GetName() return self.nombre end
  function l:GetMediaPoolItem() return self.item end
  function l:GetSetting(k) registrar(e, "GetSetting", "linea", k); return self.ajustes[k] end
  return l
end

local function proyecto(e, d)
  local p = { nombre = d.nombre, ajustes = d.ajustes or {}, lineas = {} }
  for _, l in ipairs(d.lineas or {}) do table.insert(p.lineas, linea(e, l.nombre, l.ajustes, l.meta)) end
  local raiz = carpeta(e, "Master")
  for _, n in ipairs(e.c.carpetas or {}) do table.insert(raiz.sub, carpeta(e, n)) end
  local pool = { raiz = raiz }
  p.pool = pool
  function p:GetName() return self.nombre end
  function p:GetTimelineCount() return #self.lineas end
  function p:GetTimelineByIndex(i) return self.lineas[i] end
  function p:GetSetting(k) registrar(e, "GetSetting", "proyecto", k); return self.ajustes[k] end
  function p:SetSetting(k, v)
    registrar(e, "SetSetting", k, v)
    local r = e.c.rechaza
    if r == true or (type(r) == "table" and r[k]) then return false end
    self.ajustes[k] = v
    return true
  end
  function p:SetSettings(t)
    for k, v in pairs(t) do registrar(e, "SetSettings", k, v); self.ajustes[k] = v end
  end
  function p:GetMediaPool() return pool end
  function p:SetCurrentTimeline(l) registrar(e, "SetCurrentTimeline", l.nombre); self.actual = l end
  function pool:GetRootFolder() return self.raiz end
  function pool:AddSubFolder(padre, nombre)
    registrar(e, "AddSubFolder", padre.nombre, nombre)
    local c = carpeta(e, nombre)
    table.insert(padre.sub, c)
    return c
  end
  function pool:SetCurrentFolder(c) registrar(e, "SetCurrentFolder", c.nombre); self.actual = c end
  function pool:ImportMedia(rutas)
    registrar(e, "ImportMedia", self.actual.nombre, #rutas)
    local r = {}
    for _, ruta in ipairs(rutas) do
      local it = item(e, ruta)
      table.insert(self.actual.clips, it)
      table.insert(r, it)
    end
    return r
  end
  function pool:ImportTimelineFromFile(xml, op)
    local fuentes = op.importSourceClips ~= false
    registrar(e, "ImportTimelineFromFile", xml, op.timelineName, fuentes, op.sourceClipsFolders and #op.sourceClipsFolders or -1)
    if e.c.sin_fuentes and not fuentes then return nil end
    local l = linea(e, op.timelineName, {})
    l.xml = xml
    l.carpeta = self.actual.nombre
    table.insert(p.lineas, l)
    p.ajustes["timelineDropFrameTimecode"] = "0"  -- the import sets it back, as observed
    return l
  end
  return p
end

function F.nuevo(c)
  local e = { c = c, llamadas = {}, prefs = {}, guardados = 0 }
  if c.prefs then e.prefs["Global.Quelmora.Importados"] = c.prefs end
  local pm = {}
  if c.proyecto then e.proyecto = proyecto(e, c.proyecto) end
  function pm:GetCurrentProject() return e.proyecto end
  function pm:CreateProject(nombre)
    registrar(e, "CreateProject", nombre)
    if c.crear == false then return nil end
    e.proyecto = proyecto(e, { nombre = nombre })
    return e.proyecto
  end
  function pm:SaveProject() registrar(e, "SaveProject"); e.guardados = e.guardados + 1 end
  local fus = {}
  function fus:GetPrefs(k) registrar(e, "GetPrefs", k); return e.prefs[k] end
  function fus:SetPrefs(k, v) registrar(e, "SetPrefs", k, v); e.prefs[k] = v end
  function fus:SavePrefs() registrar(e, "SavePrefs") end
  local r = {}
  function r:GetProjectManager() return pm end
  function r:OpenPage(p) registrar(e, "OpenPage", p); e.pagina = p end
  function r:Fusion() if c.fusion == "no" then return nil end return fus end
  e.resolve, e.fusion_obj = r, fus
  return e
end

-- The globals a run sees, by the description's connection.
function F.globales(e)
  local g = {}
  local como = e.c.conexion or "resolve"
  if como == "resolve" then g.resolve = e.resolve end
  if como == "Resolve" then g.Resolve = function() return e.resolve end end
  if como == "bmd" then g.bmd = { scriptapp = function(n) if n == "Resolve" then return e.resolve end end } end
  if (e.c.fusion or "global") == "global" then g.fusion = e.fusion_obj end
  return g
end

local function arbol(c)
  local t = { nombre = c.nombre, clips = {}, sub = {} }
  for _, it in ipairs(c.clips) do
    table.insert(t.clips, { ruta = it.ruta, color = it.color or false, tc = it.props["Start TC"] or false })
  end
  for _, s in ipairs(c.sub) do table.insert(t.sub, arbol(s)) end
  return t
end

-- What the run left, as one record.
function F.estado(e)
  local s = { llamadas = e.llamadas, prefs = e.prefs["Global.Quelmora.Importados"] or false,
              guardados = e.guardados, pagina = e.pagina or false }
  local p = e.proyecto
  if p then
    s.proyecto = p.nombre
    s.ajustes = p.ajustes
    s.carpetas = arbol(p.pool.raiz)
    s.lineas = {}
    for _, l in ipairs(p.lineas) do
      table.insert(s.lineas, { nombre = l.nombre, xml = l.xml or false, carpeta = l.carpeta or false,
                               meta = l.item.meta["QuelmoraPedido"] or false })
    end
    s.actual = p.actual and p.actual.nombre or false
  end
  return s
end

local function esc(s)
  return '"' .. string.gsub(s, '[%c"\\]', function(ch)
    if ch == '"' then return '\\"' end
    if ch == "\\" then return "\\\\" end
    return string.format("\\u%04x", string.byte(ch))
  end) .. '"'
end

function F.json(v)
  local t = type(v)
  if t == "string" then return esc(v) end
  if t == "number" then
    if v == math.floor(v) then return string.format("%d", v) end
    return string.format("%.17g", v)
  end
  if t == "boolean" then return tostring(v) end
  if t == "nil" then return "null" end
  local n, es_lista = 0, true
  for k in pairs(v) do
    n = n + 1
    if type(k) ~= "number" then es_lista = false end
  end
  if es_lista and n == #v then
    local p = {}
    for i = 1, #v do p[i] = F.json(v[i]) end
    return "[" .. table.concat(p, ",") .. "]"
  end
  local claves = {}
  for k in pairs(v) do table.insert(claves, tostring(k)) end
  table.sort(claves)
  local p = {}
  for _, k in ipairs(claves) do
    local x = v[k]
    if x == nil then x = v[tonumber(k)] end
    table.insert(p, esc(k) .. ":" .. F.json(x))
  end
  return "{" .. table.concat(p, ",") .. "}"
end

return F
