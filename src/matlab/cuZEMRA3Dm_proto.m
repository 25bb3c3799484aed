function [methodinfo, structs, enuminfo, ThunkLibName] = cuZEMRA3Dm_proto
%CUZEMRA3DM_PROTO The functions of the MATLAB binding cuZEMRA3Dm, for loadlibrary without a compiler:
%   loadlibrary('cuZEMRA3Dm', @cuZEMRA3Dm_proto)
% (cuZEMRA3Dm_load does that). Keep this file beside the thunk library cuZEMRA3Dm_thunk_pcwin64.dll
% (Windows) or cuZEMRA3Dm_thunk_glnxa64.so (Linux). Written by tools/make_matlab_prototype.py
% from cuZEMRA3Dm.h.
ival = {cell(1, 0)};
structs = [];
enuminfo = [];
fcnNum = 1;
fcns = struct('name', ival, 'calltype', ival, 'LHS', ival, 'RHS', ival, 'alias', ival, 'thunkname', ival);
MfilePath = fileparts(mfilename('fullpath'));
ThunkLibName = fullfile(MfilePath, ['cuZEMRA3Dm_thunk_' lower(computer)]);
% int32_t cuZEMRA3Dm_GetLastError(void);
fcns.thunkname{fcnNum} = 'int32voidThunk'; fcns.name{fcnNum} = 'cuZEMRA3Dm_GetLastError'; fcns.calltype{fcnNum} = 'Thunk'; fcns.LHS{fcnNum} = 'int32'; fcns.RHS{fcnNum} = []; fcnNum = fcnNum + 1;
% const char* cuZEMRA3Dm_GetLastErrorString(void);
fcns.thunkname{fcnNum} = 'cstringvoidThunk'; fcns.name{fcnNum} = 'cuZEMRA3Dm_GetLastErrorString'; fcns.calltype{fcnNum} = 'Thunk'; fcns.LHS{fcnNum} = 'cstring'; fcns.RHS{fcnNum} = []; fcnNum = fcnNum + 1;
% int32_t cuZEMRA3Dm_Initialize(bool useCuda);
fcns.thunkname{fcnNum} = 'int32boolThunk'; fcns.name{fcnNum} = 'cuZEMRA3Dm_Initialize'; fcns.calltype{fcnNum} = 'Thunk'; fcns.LHS{fcnNum} = 'int32'; fcns.RHS{fcnNum} = {'bool'}; fcnNum = fcnNum + 1;
% const char* cuZEMRA3Dm_GetDeviceName(int32_t index);
fcns.thunkname{fcnNum} = 'cstringint32Thunk'; fcns.name{fcnNum} = 'cuZEMRA3Dm_GetDeviceName'; fcns.calltype{fcnNum} = 'Thunk'; fcns.LHS{fcnNum} = 'cstring'; fcns.RHS{fcnNum} = {'int32'}; fcnNum = fcnNum + 1;
% const int32_t* cuZEMRA3Dm_GetDeviceProperties(int32_t index);
fcns.thunkname{fcnNum} = 'int32Ptrint32Thunk'; fcns.name{fcnNum} = 'cuZEMRA3Dm_GetDeviceProperties'; fcns.calltype{fcnNum} = 'Thunk'; fcns.LHS{fcnNum} = 'int32Ptr'; fcns.RHS{fcnNum} = {'int32'}; fcnNum = fcnNum + 1;
% int32_t cuZEMRA3Dm_LoadAnalysis(bool doublePrecision, int32_t neighbourhood, const char* fileName);
fcns.thunkname{fcnNum} = 'int32boolint32cstringThunk'; fcns.name{fcnNum} = 'cuZEMRA3Dm_LoadAnalysis'; fcns.calltype{fcnNum} = 'Thunk'; fcns.LHS{fcnNum} = 'int32'; fcns.RHS{fcnNum} = {'bool', 'int32', 'cstring'}; fcnNum = fcnNum + 1;
% const double* cuZEMRA3Dm_GetAnalysisInfo(void);
fcns.thunkname{fcnNum} = 'doublePtrvoidThunk'; fcns.name{fcnNum} = 'cuZEMRA3Dm_GetAnalysisInfo'; fcns.calltype{fcnNum} = 'Thunk'; fcns.LHS{fcnNum} = 'doublePtr'; fcns.RHS{fcnNum} = []; fcnNum = fcnNum + 1;
% int32_t cuZEMRA3Dm_Iterate(int32_t steps);
fcns.thunkname{fcnNum} = 'int32int32Thunk'; fcns.name{fcnNum} = 'cuZEMRA3Dm_Iterate'; fcns.calltype{fcnNum} = 'Thunk'; fcns.LHS{fcnNum} = 'int32'; fcns.RHS{fcnNum} = {'int32'}; fcnNum = fcnNum + 1;
% const double* cuZEMRA3Dm_GetBenchmarkInfo(void);
fcns.thunkname{fcnNum} = 'doublePtrvoidThunk'; fcns.name{fcnNum} = 'cuZEMRA3Dm_GetBenchmarkInfo'; fcns.calltype{fcnNum} = 'Thunk'; fcns.LHS{fcnNum} = 'doublePtr'; fcns.RHS{fcnNum} = []; fcnNum = fcnNum + 1;
% const cuZEMRA3Dm_SensorData* cuZEMRA3Dm_GetSensorData(int32_t sensorId);
fcns.thunkname{fcnNum} = 'cuZEMRA3Dm_SensorDataPtrint32Thunk'; fcns.name{fcnNum} = 'cuZEMRA3Dm_GetSensorData'; fcns.calltype{fcnNum} = 'Thunk'; fcns.LHS{fcnNum} = 'cuZEMRA3Dm_SensorDataPtr'; fcns.RHS{fcnNum} = {'int32'}; fcnNum = fcnNum + 1;
% int32_t cuZEMRA3Dm_SaveSensorData(int32_t sensorId);
fcns.thunkname{fcnNum} = 'int32int32Thunk'; fcns.name{fcnNum} = 'cuZEMRA3Dm_SaveSensorData'; fcns.calltype{fcnNum} = 'Thunk'; fcns.LHS{fcnNum} = 'int32'; fcns.RHS{fcnNum} = {'int32'}; fcnNum = fcnNum + 1;
% int32_t cuZEMRA3Dm_ClearSensorBuffer(int32_t sensorId);
fcns.thunkname{fcnNum} = 'int32int32Thunk'; fcns.name{fcnNum} = 'cuZEMRA3Dm_ClearSensorBuffer'; fcns.calltype{fcnNum} = 'Thunk'; fcns.LHS{fcnNum} = 'int32'; fcns.RHS{fcnNum} = {'int32'}; fcnNum = fcnNum + 1;
% int32_t cuZEMRA3Dm_DumpData(int32_t dumpId, int32_t planeAxis, int32_t planeCoordinate, const char* coordsName, const char* resultsName);
fcns.thunkname{fcnNum} = 'int32int32int32int32cstringcstringThunk'; fcns.name{fcnNum} = 'cuZEMRA3Dm_DumpData'; fcns.calltype{fcnNum} = 'Thunk'; fcns.LHS{fcnNum} = 'int32'; fcns.RHS{fcnNum} = {'int32', 'int32', 'int32', 'cstring', 'cstring'}; fcnNum = fcnNum + 1;
% int32_t cuZEMRA3Dm_CleanUp(void);
fcns.thunkname{fcnNum} = 'int32voidThunk'; fcns.name{fcnNum} = 'cuZEMRA3Dm_CleanUp'; fcns.calltype{fcnNum} = 'Thunk'; fcns.LHS{fcnNum} = 'int32'; fcns.RHS{fcnNum} = []; fcnNum = fcnNum + 1;
% const char* cuZEMRA3Dm_GetWarnings(void);
fcns.thunkname{fcnNum} = 'cstringvoidThunk'; fcns.name{fcnNum} = 'cuZEMRA3Dm_GetWarnings'; fcns.calltype{fcnNum} = 'Thunk'; fcns.LHS{fcnNum} = 'cstring'; fcns.RHS{fcnNum} = []; fcnNum = fcnNum + 1;
% const cuZEMRA3Dm_SetData* cuZEMRA3Dm_GetData(int32_t setId, const char* columns);
fcns.thunkname{fcnNum} = 'cuZEMRA3Dm_SetDataPtrint32cstringThunk'; fcns.name{fcnNum} = 'cuZEMRA3Dm_GetData'; fcns.calltype{fcnNum} = 'Thunk'; fcns.LHS{fcnNum} = 'cuZEMRA3Dm_SetDataPtr'; fcns.RHS{fcnNum} = {'int32', 'cstring'}; fcnNum = fcnNum + 1;
% void cuZEMRA3Dm_PutData(int32_t setId, const char* columns, int32_t isDouble, int32_t count, const void* data);
fcns.thunkname{fcnNum} = 'voidint32cstringint32int32voidPtrThunk'; fcns.name{fcnNum} = 'cuZEMRA3Dm_PutData'; fcns.calltype{fcnNum} = 'Thunk'; fcns.LHS{fcnNum} = 'void'; fcns.RHS{fcnNum} = {'int32', 'cstring', 'int32', 'int32', 'voidPtr'}; fcnNum = fcnNum + 1;
% int32_t cuZEMRA3Dm_ChooseSolver(int32_t solverId, int32_t deviceCount, int32_t partsOrExponent, int32_t threadsPerBlock);
fcns.thunkname{fcnNum} = 'int32int32int32int32int32Thunk'; fcns.name{fcnNum} = 'cuZEMRA3Dm_ChooseSolver'; fcns.calltype{fcnNum} = 'Thunk'; fcns.LHS{fcnNum} = 'int32'; fcns.RHS{fcnNum} = {'int32', 'int32', 'int32', 'int32'}; fcnNum = fcnNum + 1;
% int32_t cuZEMRA3Dm_GetDeviceCount(void);
fcns.thunkname{fcnNum} = 'int32voidThunk'; fcns.name{fcnNum} = 'cuZEMRA3Dm_GetDeviceCount'; fcns.calltype{fcnNum} = 'Thunk'; fcns.LHS{fcnNum} = 'int32'; fcns.RHS{fcnNum} = []; fcnNum = fcnNum + 1;
% const char* cuZEMRA3Dm_GetVersion(void);
fcns.thunkname{fcnNum} = 'cstringvoidThunk'; fcns.name{fcnNum} = 'cuZEMRA3Dm_GetVersion'; fcns.calltype{fcnNum} = 'Thunk'; fcns.LHS{fcnNum} = 'cstring'; fcns.RHS{fcnNum} = []; fcnNum = fcnNum + 1;
structs.cuZEMRA3Dm_SensorData.members = struct('rows', 'int32', 'columns', 'uint32', 'data', 'voidPtr', 'isDouble', 'int32');
structs.cuZEMRA3Dm_SetData.members = struct('count', 'int32', 'columns', 'int32', 'data', 'voidPtr', 'isDouble', 'int32');
methodinfo = fcns;
